#include "data/DBTables.h"

#include <cstdlib>

#include "data/Engine.h"
#include "objects/CodePage.h"
#include "objects/Format.h"

namespace rpt {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescaped(std::string_view text, const std::string& whole) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int hi = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
    if (hi < 0 || lo < 0)
      throw EDatabaseError(Format("Connection string %s: a %% is followed by two hexadecimal digits",
                                  engine::PrintableText(whole)));
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// The alias a connection string describes, and its name (the string without password).
std::pair<engine::TAlias, std::string> ParseConnectionString(const std::string& text) {
  auto fail = [&](const std::string& why) -> void {
    throw EDatabaseError(Format("Connection string %s: %s", engine::PrintableText(text), why));
  };
  engine::TAlias alias;
  alias.Origin = "a connection string";
  const std::string lower = LowerAscii(text);
  if (lower.rfind("sqlite:", 0) == 0) {
    alias.Kind = engine::TAlias::File;
    alias.Driver = engine::TDriver::SQLite;
    alias.Path = text.substr(7);
    // sqlite:///abs/path reads as the path, as in URLs.
    if (alias.Path.rfind("//", 0) == 0) alias.Path = alias.Path.substr(2);
    if (alias.Path.empty()) fail("sqlite: is followed by the database file");
    alias.Name = "sqlite:" + alias.Path;
    return {alias, alias.Name};
  }
  size_t start = 0;
  if (lower.rfind("postgresql://", 0) == 0)
    start = 13;
  else if (lower.rfind("postgres://", 0) == 0)
    start = 11;
  else
    fail("use sqlite:PATH or postgresql://USER:PASSWORD@HOST:PORT/DATABASE");
  alias.Kind = engine::TAlias::Server;
  alias.Driver = engine::TDriver::PostgreSQL;
  std::string_view rest = std::string_view(text).substr(start);
  if (rest.find('?') != std::string_view::npos) fail("options after ? are not supported");
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash + 1 == rest.size()) fail("the database name is missing");
  alias.Database = Unescaped(rest.substr(slash + 1), text);
  std::string_view hostPort = rest.substr(0, slash);
  std::string userPart;  // the name keeps the user, never the password
  if (const size_t at = hostPort.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = hostPort.substr(0, at);
    const size_t colon = userInfo.find(':');
    alias.User = Unescaped(userInfo.substr(0, colon), text);
    if (colon != std::string_view::npos) alias.Password = Unescaped(userInfo.substr(colon + 1), text);
    userPart = std::string(userInfo.substr(0, colon)) + "@";
    hostPort = hostPort.substr(at + 1);
  }
  alias.Name = text.substr(0, start) + userPart + std::string(hostPort) + "/" + std::string(rest.substr(slash + 1));
  // HOST, HOST:PORT, [IPV6] or [IPV6]:PORT.
  std::string_view host = hostPort;
  const size_t bracket = hostPort.rfind(']');
  if (const size_t colon = hostPort.rfind(':');
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    const std::string port(hostPort.substr(colon + 1));
    char* end = nullptr;
    const long value = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end || value < 1 || value > 65535) fail(Format("'%s' is not a port number", port));
    alias.Port = static_cast<int>(value);
    host = hostPort.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  alias.Host = std::string(host);
  return {alias, alias.Name};
}

}  // namespace

std::shared_ptr<const engine::TAlias> TSession::DefinedConnection(const std::string& name) const {
  std::lock_guard lock(FLock);
  const auto it = FConnections.find(name);
  return it == FConnections.end() ? nullptr : it->second;
}

engine::TAlias TSession::AliasOrFail(const std::string& name) const {
  if (name.empty()) throw EDatabaseError("Database name missing");
  if (auto defined = DefinedConnection(name)) return *defined;
  if (auto alias = engine::FindAlias(name)) return *alias;
  throw EDatabaseError(Format("Alias '%s' does not exist", engine::PrintableText(name)));
}

std::string TSession::DefineConnection(const std::string& connectionString) {
  auto [alias, name] = ParseConnectionString(connectionString);
  std::lock_guard lock(FLock);
  FConnections[name] = std::make_shared<const engine::TAlias>(std::move(alias));
  return name;
}

TSession& Session() {
  static TSession session;
  return session;
}

bool TSession::Active() const {
  std::lock_guard lock(FLock);
  return FActive;
}

void TSession::SetActive(bool value) {
  std::lock_guard lock(FLock);
  FActive = value;
}

std::vector<std::string> TSession::AliasNames() {
  Open();
  std::vector<std::string> names;
  for (const engine::TAlias& a : engine::ReadAliases()) names.push_back(a.Name);
  return names;
}

void TSession::GetAliasNames(TStrings* list) {
  const std::vector<std::string> names = AliasNames();
  list->BeginUpdate();
  list->Clear();
  for (const std::string& n : names) list->Add(n);
  list->EndUpdate();
}

bool TSession::IsAlias(const std::string& name) {
  try {
    return engine::FindAlias(name).has_value();
  } catch (const EDatabaseError&) {
    return false;  // the name is in a broken alias file or nowhere
  }
}

std::vector<std::string> TSession::TableNames(const std::string& aliasName) {
  Open();
  return Connect(aliasName)->Tables();
}

void TSession::GetTableNames(const std::string& aliasName, TStrings* list) {
  const std::vector<std::string> names = TableNames(aliasName);
  list->BeginUpdate();
  list->Clear();
  for (const std::string& n : names) list->Add(n);
  list->EndUpdate();
}

namespace {
std::string Describe(const engine::TAlias& a) {
  if (a.Driver == engine::TDriver::SQLite) return "SQLite " + a.Path;
  std::string where = a.User.empty() ? std::string() : a.User + "@";
  where += a.Host.empty() ? std::string("localhost") : a.Host;
  if (a.Port) where += ":" + std::to_string(a.Port);
  return "PostgreSQL " + where + "/" + a.Database;
}
}  // namespace

std::string TSession::AliasDescription(const std::string& aliasName) { return Describe(AliasOrFail(aliasName)); }

std::vector<std::pair<std::string, std::string>> TSession::AliasDescriptions() {
  Open();
  std::vector<std::pair<std::string, std::string>> result;
  for (const engine::TAlias& a : engine::ReadAliases()) result.emplace_back(a.Name, Describe(a));
  return result;
}

std::string TSession::DataDirectory() { return engine::DataDirectory(); }
std::string TSession::AliasFile() { return engine::AliasFilePath(); }
std::string TSession::SampleDatabase() { return engine::SampleDatabasePath(); }

void TSession::SetLoginHook(TLoginHook hook) {
  std::lock_guard lock(FLock);
  FLoginHook = std::move(hook);
}

void TSession::ForgetLogins() {
  std::lock_guard lock(FLock);
  FLogins.clear();
}

std::unique_ptr<engine::TConnection> TSession::Connect(const std::string& aliasName) {
  Open();
  const engine::TAlias alias = AliasOrFail(aliasName);
  if (alias.Driver == engine::TDriver::SQLite) return engine::TConnection::Open(alias, {}, std::nullopt);

  std::string user = alias.User;
  std::optional<std::string> password = alias.Password;
  const std::string key = LowerAscii(alias.Name);
  {
    std::lock_guard lock(FLock);
    if (auto it = FLogins.find(key); it != FLogins.end()) {
      user = it->second.first;
      password = it->second.second;
    }
  }
  if (!password) {
    if (const char* fromEnv = std::getenv(engine::PasswordVariable(alias.Name).c_str())) password = fromEnv;
  }
  for (int asked = 0;; ++asked) {
    try {
      auto connection = engine::TConnection::Open(alias, user, password);
      if (asked > 0) {
        std::lock_guard lock(FLock);
        FLogins[key] = {user, password.value_or(std::string())};
      }
      return connection;
    } catch (const ELoginError&) {
      TLoginHook hook;
      {
        std::lock_guard lock(FLock);
        hook = FLoginHook;
      }
      if (!hook || asked >= 3) throw;
      std::string newUser = user, newPassword = password.value_or(std::string());
      if (!hook(alias.Name, newUser, newPassword)) throw ELoginError(Format("Login to %s cancelled", alias.Name));
      user = newUser;
      password = newPassword;
    }
  }
}

// ---------------------------------------------------------------------------

RPT_BEGIN_CLASS(TTable, TDataSet)
  c.Property("TableName", &TTable::TableName, &TTable::SetTableName);
RPT_END_CLASS

void TTable::SetTableName(const std::string& name) {
  if (name == FTableName) return;
  CheckInactive();
  FTableName = name;
}

std::string TTable::SelectSql(engine::TConnection& connection) {
  if (FTableName.empty()) throw EDatabaseError("Table name missing");
  std::vector<std::string> key;
  FQuotedTable = connection.QuotedTable(FTableName, &key);
  std::string sql = "SELECT * FROM " + FQuotedTable;
  for (size_t i = 0; i < key.size(); ++i) sql += (i ? ", " : " ORDER BY ") + key[i];
  return sql;
}

std::string TTable::CountSql(engine::TConnection&) { return "SELECT COUNT(*) FROM " + FQuotedTable; }

// ---------------------------------------------------------------------------

RPT_BEGIN_CLASS(TQuery, TDataSet)
  c.Property("SQL", &TQuery::SQL, &TQuery::SetSQL);
RPT_END_CLASS

TQuery::TQuery() : FSQL(new TStringList) {
  FSQL->OnChange = [this](TObject*) { QueryChanged(); };
}

TQuery::~TQuery() {
  FSQL->OnChange = nullptr;
  FSQL->Free();
}

void TQuery::SetSQL(TStrings* value) {
  if (value != FSQL) FSQL->AssignFrom(value);
}

void TQuery::QueryChanged() {
  if (Active()) Close();
  TParams old;
  old.Assign(FParams);
  FParams.Clear();
  for (const std::string& name : ParseSqlParams(FSQL->Text())) {
    TParam* p = FParams.Add(name);
    if (const TParam* before = old.FindParam(name)) p->AssignValue(*before);
  }
}

std::string TQuery::SelectSql(engine::TConnection&) {
  const std::string text = FSQL->Text();
  if (engine::TrimStatement(text).empty()) throw EDatabaseError("No SQL statement available");
  return text;
}

void RegisterDataClasses() {
  RegisterStreamClasses({&TTable::StaticClass(), &TQuery::StaticClass(), &TDataSource::StaticClass()});
}

}  // namespace rpt
