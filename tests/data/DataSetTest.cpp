// Datasets on SQLite: aliases and tables, opening tables and queries, the record walk
// with its window, fields of every class, parameters, errors, streaming and data
// sources. The sample database is the one the build generated.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QStringList>
#include <cmath>
#include <filesystem>
#include <thread>

#include "data/DBTables.h"
#include "objects/Filer.h"
#include "tests/data/TestDatabases.h"

namespace rpt::test {
namespace {

template <class T>
TOwnedPtr<T> Make(const std::string& alias) {
  TOwnedPtr<T> ds(TComponent::Create<T>(nullptr));
  ds->SetDatabaseName(alias);
  return ds;
}

TOwnedPtr<TTable> OpenTable(const std::string& alias, const std::string& table) {
  auto t = Make<TTable>(alias);
  t->SetTableName(table);
  t->Open();
  return t;
}

TOwnedPtr<TQuery> OpenQuery(const std::string& alias, const std::string& sql) {
  auto q = Make<TQuery>(alias);
  q->SQL()->SetText(sql);
  q->Open();
  return q;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SqliteDataTest : public DataTest {};

TEST_F(SqliteDataTest, AliasesComeFromSampleDataFolderAndAliasFile) {
  MakeNumbersDatabase(3);
  RunSqlite(DataDir() + "/Legacy.sqlite", "CREATE TABLE t (x INTEGER)");
  WriteFile(DataDir() + "/notes.db", "this is no database, just a text file with a .db name");
  WriteFile(DataDir() + "/readme.txt", "ignored");
  RunSqlite(FTemp.File("elsewhere.db"), "CREATE TABLE archived (id INTEGER PRIMARY KEY)");
  // The alias file's numbers alias wins over the data folder's numbers.db.
  WriteFile(AliasFile(),
            "; comment\n[Archive]\nDriver = SQLite\nPath = elsewhere.db\n\n"
            "[numbers]\nDriver=SQLite\nPath=" + FTemp.File("elsewhere.db") + "\n"
            "[Sales]\nDriver = PostgreSQL\nHost = db.invalid\nPort = 5433\nDatabase = sales\nUser = rep\n");
  const std::vector<std::string> expected = {"Archive", "Legacy", "numbers", "Sales", "Sample"};
  EXPECT_EQ(Session().AliasNames(), expected);
  EXPECT_TRUE(Session().Active());
  TStringList list;
  Session().GetAliasNames(&list);
  EXPECT_EQ(list.Lines(), expected);
  EXPECT_TRUE(Session().IsAlias("LEGACY"));
  EXPECT_FALSE(Session().IsAlias("notes"));
  EXPECT_EQ(Session().AliasDescription("sales"), "PostgreSQL rep@db.invalid:5433/sales");
  EXPECT_EQ(Session().AliasDescription("archive"), "SQLite " + FTemp.File("elsewhere.db"));
  EXPECT_EQ(Session().TableNames("numbers"), std::vector<std::string>{"archived"});
}

// A program names a database by a connection string: the name it gets back leaves the
// password out, describes the same database, and opens it; malformed strings fail.
TEST_F(SqliteDataTest, ConnectionStringsNameDatabasesWithoutAnAlias) {
  RunSqlite(FTemp.File("direct.db"), "CREATE TABLE t (id INTEGER PRIMARY KEY)");
  const std::string file = Session().DefineConnection("sqlite:" + FTemp.File("direct.db"));
  EXPECT_EQ(file, "sqlite:" + FTemp.File("direct.db"));
  EXPECT_EQ(Session().TableNames(file), std::vector<std::string>{"t"});
  EXPECT_FALSE(Session().IsAlias(file));  // not listed among the aliases
  const std::string server = Session().DefineConnection("postgresql://r%40p:s%3Acret@db.invalid:5433/sa%20les");
  EXPECT_EQ(server, "postgresql://r%40p@db.invalid:5433/sa%20les");
  EXPECT_EQ(Session().AliasDescription(server), "PostgreSQL r@p@db.invalid:5433/sa les");
  for (const char* bad : {"mysql://h/d", "postgresql://h", "postgresql://h:99999/d", "postgres://h/d?ssl=1",
                          "sqlite:", "postgresql://u:%4@h/d"})
    EXPECT_TRUE(Contains(ErrorOf([&] { Session().DefineConnection(bad); }), "Connection string")) << bad;
}

TEST_F(SqliteDataTest, MalformedAliasFileNamesFileAndLine) {
  WriteFile(AliasFile(), "[ok]\nDriver = SQLite\nPath = /x.db\n[bad]\nDriver = Oracle\n");
  std::string message = ErrorOf([] { Session().AliasNames(); });
  EXPECT_TRUE(Contains(message, AliasFile() + ", line 5")) << message;
  EXPECT_TRUE(Contains(message, "unknown driver 'Oracle'")) << message;

  WriteFile(AliasFile(), "[pg]\nDriver = PostgreSQL\nPort = 99999\n");
  message = ErrorOf([] { Session().AliasNames(); });
  EXPECT_TRUE(Contains(message, "line 3: '99999' is not a port number")) << message;

  WriteFile(AliasFile(), "[Sample]\nDriver = SQLite\nPath = /x.db\n");
  message = ErrorOf([] { Session().AliasNames(); });
  EXPECT_TRUE(Contains(message, "reserved for the sample database")) << message;
  // The sample and the data folder still open; other names report the broken file.
  MakeNumbersDatabase(2);
  EXPECT_EQ(OpenTable("sample", "categories")->RecordCount(), 8);
  EXPECT_EQ(OpenTable("numbers", "n")->RecordCount(), 2);
  message = ErrorOf([] { OpenTable("elsewhere", "t"); });
  EXPECT_TRUE(Contains(message, "reserved for the sample database")) << message;
}

TEST_F(SqliteDataTest, AnAliasPathThatIsNoFileSaysWhatIsThere) {
  WriteFile(AliasFile(), "[folder]\nDriver = SQLite\nPath = " + FTemp.Path() +
                             "\n[device]\nDriver = SQLite\nPath = /dev/null\n[gone]\nDriver = SQLite\nPath = gone.db\n");
  EXPECT_EQ(ErrorOf([] { Session().TableNames("folder"); }),
            "The database file " + FTemp.Path() + " of alias folder is a folder, not a database file");
  EXPECT_EQ(ErrorOf([] { Session().TableNames("device"); }),
            "The database file /dev/null of alias device is not a regular file (a device, pipe or socket), not a "
            "database file");
  EXPECT_EQ(ErrorOf([] { Session().TableNames("gone"); }),
            "The database file " + FTemp.File("gone.db") + " of alias gone does not exist");
}

TEST_F(SqliteDataTest, TablesOfAnAliasLeaveOutTheEnginesOwn) {
  // The sample was analysed, so it holds sqlite_stat1; it must not be listed.
  const std::vector<std::string> expected = {"catalogue",    "categories", "customers", "employees",
                                             "order_lines",  "order_totals", "orders",   "products"};
  EXPECT_EQ(Session().TableNames("sample"), expected);
  MakeNumbersDatabase(1);
  TStringList list;
  Session().GetTableNames("NUMBERS", &list);
  EXPECT_EQ(list.Lines(), std::vector<std::string>{"n"});
  EXPECT_TRUE(Contains(ErrorOf([] { Session().TableNames("nowhere"); }), "Alias 'nowhere' does not exist"));
}

TEST_F(SqliteDataTest, TableOpensByNameInAnyCaseAndWithAnExtension) {
  for (const char* name : {"customers", "CUSTOMERS", "customers.db", "main.customers"}) {
    auto t = OpenTable("Sample", name);
    ASSERT_TRUE(t->Active()) << name;
    EXPECT_EQ(t->FieldByName("customer_id")->AsInteger(), 1) << name;
    EXPECT_EQ(t->FieldByName("company")->AsString(), "Nordlicht GmbH") << name;
  }
  auto t = Make<TTable>("Sample");
  t->SetTableName("customerz");
  EXPECT_EQ(ErrorOf([&] { t->Open(); }), "Table 'customerz' does not exist in database Sample");
  EXPECT_FALSE(t->Active());
  t->SetTableName("");
  EXPECT_EQ(ErrorOf([&] { t->Open(); }), "Table name missing");
  auto noAlias = Make<TTable>("");
  noAlias->SetTableName("x");
  EXPECT_EQ(ErrorOf([&] { noAlias->Open(); }), "Database name missing");
  auto badAlias = Make<TTable>("Nonesuch");
  badAlias->SetTableName("x");
  EXPECT_EQ(ErrorOf([&] { badAlias->Open(); }), "Alias 'Nonesuch' does not exist");
}

TEST_F(SqliteDataTest, MissingSampleFileGetsAClearMessage) {
  setenv("RPT_SAMPLE_DB", FTemp.File("gone.db").c_str(), 1);
  const std::string message = ErrorOf([] { OpenTable("Sample", "orders"); });
  EXPECT_TRUE(Contains(message, "The sample database " + FTemp.File("gone.db") + " does not exist")) << message;
}

TEST_F(SqliteDataTest, SampleDatabaseIsRichEnoughForFirstReports) {
  auto q = OpenQuery("Sample",
                     "SELECT (SELECT COUNT(*) FROM order_lines), (SELECT COUNT(*) FROM orders), "
                     "(SELECT COUNT(*) FROM customers), (SELECT COUNT(*) FROM orders WHERE shipped_at IS NULL), "
                     "(SELECT COUNT(*) FROM customers WHERE phone IS NULL), "
                     "(SELECT COUNT(DISTINCT customer_id) FROM orders), "
                     "(SELECT MIN(order_date) || ' ' || MAX(order_date) FROM orders)");
  EXPECT_GE(q->Fields(0)->AsInteger(), 50000);
  EXPECT_GT(q->Fields(1)->AsInteger(), 10000);
  EXPECT_EQ(q->Fields(2)->AsInteger(), 500);
  EXPECT_GT(q->Fields(3)->AsInteger(), 0);
  EXPECT_GT(q->Fields(4)->AsInteger(), 0);
  EXPECT_GT(q->Fields(5)->AsInteger(), 400);
  EXPECT_EQ(q->Fields(6)->AsString(), "2019-01-01 2024-12-29");
  // Names beyond ASCII come back as the UTF-8 they were written in.
  auto e = OpenQuery("Sample", "SELECT first_name, last_name, city FROM employees WHERE employee_id IN (1, 9) "
                               "ORDER BY employee_id");
  EXPECT_EQ(e->FieldByName("first_name")->AsString(), "Søren");
  EXPECT_EQ(e->FieldByName("last_name")->AsString(), "Østergaard");
  e->Next();
  EXPECT_EQ(e->FieldByName("last_name")->AsString(), "Κωνσταντίνου");
  EXPECT_EQ(e->FieldByName("city")->AsString(), "Αθήνα");
}

TEST_F(SqliteDataTest, FieldClassesFollowTheDeclaredTypes) {
  auto orders = OpenTable("Sample", "orders");
  EXPECT_TRUE(orders->FieldByName("order_id")->Is<TIntegerField>());
  EXPECT_TRUE(orders->FieldByName("order_date")->Is<TDateField>());
  EXPECT_TRUE(orders->FieldByName("order_time")->Is<TTimeField>());
  EXPECT_TRUE(orders->FieldByName("shipped_at")->Is<TDateTimeField>());
  EXPECT_FALSE(orders->FieldByName("shipped_at")->Is<TDateField>());
  EXPECT_TRUE(orders->FieldByName("freight")->Is<TCurrencyField>());
  EXPECT_TRUE(orders->FieldByName("paid")->Is<TBooleanField>());
  EXPECT_TRUE(orders->FieldByName("ship_city")->Is<TStringField>());
  EXPECT_EQ(orders->FieldByName("ship_city")->Size(), 30);
  EXPECT_TRUE(orders->FieldByName("order_id")->Required());

  auto products = OpenTable("Sample", "products");
  TField* stock = products->FieldByName("units_in_stock");
  EXPECT_TRUE(stock->Is<TSmallintField>());
  EXPECT_TRUE(stock->Is<TIntegerField>());  // callers treat small and word integers as integers
  EXPECT_TRUE(products->FieldByName("reorder_level")->Is<TWordField>());
  EXPECT_TRUE(products->FieldByName("unit_price")->Is<TFloatField>());
  EXPECT_EQ(stock->Alignment(), taRightJustify);

  auto employees = OpenTable("Sample", "employees");
  TField* salary = employees->FieldByName("salary");
  EXPECT_TRUE(salary->Is<TBCDField>());
  EXPECT_EQ(salary->Def().Precision, 10);
  EXPECT_EQ(salary->Def().Scale, 2);
  EXPECT_TRUE(employees->FieldByName("notes")->Is<TMemoField>());
  EXPECT_TRUE(employees->FieldByName("notes")->Is<TBlobField>());
  EXPECT_TRUE(employees->FieldByName("photo")->Is<TBlobField>());
  EXPECT_FALSE(employees->FieldByName("photo")->Is<TMemoField>());

  // Expressions have no declared type: the first value decides.
  auto q = OpenQuery("Sample", "SELECT COUNT(*) AS n, AVG(freight) AS avg, 'x' || 'y' AS s FROM orders");
  EXPECT_TRUE(q->FieldByName("n")->Is<TLargeintField>());
  EXPECT_TRUE(q->FieldByName("n")->Is<TIntegerField>());
  EXPECT_TRUE(q->FieldByName("avg")->Is<TFloatField>());
  EXPECT_TRUE(q->FieldByName("s")->Is<TStringField>());
  EXPECT_EQ(q->FieldByName("s")->AsString(), "xy");
}

TEST_F(SqliteDataTest, ValuesOfEveryFieldClass) {
  MakeTypesDatabase();
  auto t = OpenTable("types", "kinds");
  EXPECT_EQ(t->FieldByName("name")->AsString(), "Zoë Ørsted – Δ");
  EXPECT_EQ(t->FieldByName("small")->AsInteger(), -123);
  EXPECT_EQ(t->FieldByName("word")->AsInteger(), 65535);
  EXPECT_EQ(t->FieldByName("big")->AsInteger(), 9007199254740993);  // beyond a double's precision
  EXPECT_EQ(t->FieldByName("big")->DisplayText(), "9007199254740993");
  EXPECT_TRUE(t->FieldByName("flag")->AsBoolean());
  EXPECT_EQ(t->FieldByName("flag")->DisplayText(), "True");
  EXPECT_DOUBLE_EQ(t->FieldByName("ratio")->AsFloat(), 0.1);
  EXPECT_EQ(t->FieldByName("ratio")->DisplayText(), "0.1");
  EXPECT_DOUBLE_EQ(t->FieldByName("price")->AsCurrency(), 1234.5);
  EXPECT_EQ(t->FieldByName("price")->DisplayText(), "1234.50");
  EXPECT_EQ(t->FieldByName("price")->AsString(), "1234.5");
  EXPECT_EQ(t->FieldByName("amount")->DisplayText(), "99.90");
  EXPECT_EQ(t->FieldByName("day")->AsString(), "2024-02-29");
  EXPECT_EQ(t->FieldByName("day")->AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(t->FieldByName("at_time")->DisplayText(), "23:59:58");
  EXPECT_DOUBLE_EQ(t->FieldByName("at_time")->AsDateTime(), EncodeTime(23, 59, 58));
  EXPECT_EQ(t->FieldByName("stamp")->DisplayText(), "1999-12-31 08:15:30");
  EXPECT_DOUBLE_EQ(t->FieldByName("stamp")->AsDateTime(), EncodeDate(1999, 12, 31) + EncodeTime(8, 15, 30));
  EXPECT_EQ(t->FieldByName("notes")->AsString(), "line one\nline two");
  EXPECT_EQ(t->FieldByName("notes")->DisplayText(), "line one\nline two");
  EXPECT_EQ(t->FieldByName("bytes")->AsString(), std::string("\x00\xFF\x10", 3));
  EXPECT_EQ(t->FieldByName("bytes")->DisplayText(), "(Blob)");
  EXPECT_EQ(t->FieldByName("price")->AsVariant().Type, TVariant::varCurrency);
  EXPECT_EQ(t->FieldByName("price")->AsVariant().Int, 12345000);
  EXPECT_EQ(t->FieldByName("day")->AsVariant().Type, TVariant::varDate);
  EXPECT_EQ(t->FieldByName("day")->AsVariant().Float, EncodeDate(2024, 2, 29));
  EXPECT_EQ(t->FieldByName("flag")->AsVariant().Type, TVariant::varBoolean);
  EXPECT_EQ(t->FieldByName("flag")->AsVariant().Int, 1);

  // Row 2: every column but the key is null.
  t->Next();
  for (int i = 1; i < t->FieldCount(); ++i) {
    TField* f = t->Fields(i);
    EXPECT_TRUE(f->IsNull()) << f->FieldName();
    EXPECT_EQ(f->AsString(), "") << f->FieldName();
    EXPECT_EQ(f->DisplayText(), "") << f->FieldName();
    EXPECT_EQ(f->AsInteger(), 0) << f->FieldName();
    EXPECT_EQ(f->AsFloat(), 0) << f->FieldName();
    EXPECT_FALSE(f->AsBoolean()) << f->FieldName();
    EXPECT_EQ(f->AsVariant().Type, TVariant::varNull) << f->FieldName();
  }

  // Row 3: zeros, empty texts, a date before 1899-12-30, midnight.
  t->Next();
  EXPECT_FALSE(t->FieldByName("flag")->AsBoolean());
  EXPECT_EQ(t->FieldByName("flag")->DisplayText(), "False");
  EXPECT_EQ(t->FieldByName("flag")->AsVariant().Type, TVariant::varBoolean);
  EXPECT_EQ(t->FieldByName("flag")->AsVariant().Int, 0);
  EXPECT_FALSE(t->FieldByName("notes")->IsNull());
  EXPECT_EQ(t->FieldByName("notes")->AsString(), "");
  EXPECT_EQ(t->FieldByName("price")->DisplayText(), "0.00");
  EXPECT_EQ(t->FieldByName("ratio")->DisplayText(), "-2.5");
  EXPECT_EQ(t->FieldByName("day")->AsDateTime(), -1.0);
  EXPECT_EQ(t->FieldByName("day")->DisplayText(), "1899-12-29");
  EXPECT_EQ(t->FieldByName("at_time")->DisplayText(), "00:00:00");

  // Row 4: texts in typed columns convert when they can and fail clearly when not.
  t->Next();
  EXPECT_EQ(t->FieldByName("name")->AsInteger(), 42);
  EXPECT_TRUE(t->FieldByName("flag")->AsBoolean());
  try {
    t->FieldByName("small")->AsInteger();
    ADD_FAILURE() << "no conversion error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  EXPECT_THROW(t->FieldByName("small")->AsFloat(), EConvertError);
  EXPECT_THROW(t->FieldByName("day")->AsDateTime(), EConvertError);
  EXPECT_EQ(t->FieldByName("day")->DisplayText(), "not a date");  // shown as stored
  EXPECT_THROW(t->FieldByName("name")->AsBoolean(), EConvertError);
}

TEST_F(SqliteDataTest, FieldLookupIsCaseInsensitiveAndNamesAreMadeUnique) {
  auto q = OpenQuery("Sample",
                     "SELECT o.order_id, l.order_id, l.Order_ID, o.customer_id AS Kunde FROM orders o "
                     "JOIN order_lines l ON l.order_id = o.order_id WHERE o.order_id = 2");
  EXPECT_EQ(q->FieldNames(), (std::vector<std::string>{"order_id", "order_id_1", "order_id_2", "Kunde"}));
  EXPECT_EQ(q->FindField("KUNDE"), q->Fields(3));
  EXPECT_EQ(q->FindField("kunde")->Index(), 3);
  EXPECT_EQ(q->FindField("nothing"), nullptr);
  EXPECT_EQ(ErrorOf([&] { q->FieldByName("nothing"); }), "Field 'nothing' not found");
  EXPECT_THROW(q->Fields(4), EListError);
  TStringList names;
  q->GetFieldNames(&names);
  EXPECT_EQ(names.Count(), 4);
  EXPECT_TRUE(q->DefaultFields());
}

TEST_F(SqliteDataTest, WalkSetsEndFlagsAndStepsBackAtBothEnds) {
  MakeNumbersDatabase(5);
  auto t = OpenTable("numbers", "n");
  TField* id = t->FieldByName("id");
  EXPECT_TRUE(t->Bof());
  EXPECT_FALSE(t->Eof());
  EXPECT_EQ(t->RecNo(), 1);
  // Prior at the start stays on the first record.
  t->Prior();
  EXPECT_TRUE(t->Bof());
  EXPECT_EQ(id->AsInteger(), 1);
  std::vector<int64_t> seen;
  for (t->First(); !t->Eof(); t->Next()) seen.push_back(id->AsInteger());
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 4, 5}));
  // Next at the end keeps the last record current.
  EXPECT_EQ(id->AsInteger(), 5);
  EXPECT_EQ(t->RecNo(), 5);
  t->Next();
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(id->AsInteger(), 5);
  // Prior at the end: the record before the last (the engine's group footer step).
  t->Prior();
  EXPECT_FALSE(t->Eof());
  EXPECT_EQ(id->AsInteger(), 4);
  t->Next();
  EXPECT_EQ(id->AsInteger(), 5);
  EXPECT_FALSE(t->Eof());
  t->Last();
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(id->AsInteger(), 5);
  t->First();
  for (int i = 0; i < 4; ++i) t->Next();
  t->Prior();
  t->Prior();
  EXPECT_EQ(id->AsInteger(), 3);
  EXPECT_EQ(t->MoveBy(-10), -2);
  EXPECT_TRUE(t->Bof());
  EXPECT_EQ(id->AsInteger(), 1);
  EXPECT_EQ(t->MoveBy(10), 4);
  EXPECT_TRUE(t->Eof());
  t->SetRecNo(3);
  EXPECT_EQ(id->AsInteger(), 3);
  EXPECT_EQ(t->RecordCount(), 5);

  // An empty result: both flags set, no current record, null fields.
  auto empty = OpenQuery("numbers", "SELECT id FROM n WHERE id > 100");
  EXPECT_TRUE(empty->Eof());
  EXPECT_TRUE(empty->Bof());
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_EQ(empty->RecNo(), 0);
  EXPECT_TRUE(empty->Fields(0)->IsNull());
  empty->Next();
  empty->Prior();
  empty->Last();
  EXPECT_TRUE(empty->Eof());
  EXPECT_EQ(empty->RecordCount(), 0);
}

TEST_F(SqliteDataTest, SteppingBackBeyondTheWindowRunsTheStatementAgain) {
  MakeNumbersDatabase(300);
  auto t = OpenTable("numbers", "n");
  TField* id = t->FieldByName("id");
  for (int i = 1; i < 250; ++i) t->Next();
  ASSERT_EQ(id->AsInteger(), 250);
  // Back one record at a time over the whole table: each step must land on the right row.
  for (int64_t expected = 249; expected >= 1; --expected) {
    t->Prior();
    ASSERT_EQ(id->AsInteger(), expected);
    ASSERT_EQ(t->RecNo(), expected);
  }
  t->Prior();
  EXPECT_TRUE(t->Bof());
  EXPECT_EQ(t->MoveBy(280), 280);
  EXPECT_EQ(id->AsInteger(), 281);
  EXPECT_EQ(t->FieldByName("label")->AsString(), "row 281");
  EXPECT_EQ(t->MoveBy(-200), -200);
  EXPECT_EQ(id->AsInteger(), 81);
  t->Last();
  t->First();
  EXPECT_EQ(id->AsInteger(), 1);
  EXPECT_TRUE(t->Bof());
  t->SetRecNo(290);
  t->SetRecNo(2);
  EXPECT_EQ(id->AsInteger(), 2);
  t->Next();
  EXPECT_EQ(id->AsInteger(), 3);
}

TEST_F(SqliteDataTest, AWalkAheadComesBackToItsPlaceAndEndFlags) {
  MakeNumbersDatabase(300);
  auto t = OpenTable("numbers", "n");
  TField* id = t->FieldByName("id");
  t->MoveBy(9);
  // A larger window moves the records already held to their new places.
  t->KeepRecords(200);
  for (int i = 0; i < 3; ++i) t->Prior();
  EXPECT_EQ(id->AsInteger(), 7);
  TDataSet::TPlace place = t->Place();
  EXPECT_EQ(t->MoveBy(150), 150);
  EXPECT_EQ(id->AsInteger(), 157);
  t->ReturnTo(place);
  EXPECT_EQ(id->AsInteger(), 7);
  EXPECT_FALSE(t->Eof());
  EXPECT_EQ(t->FieldByName("label")->AsString(), "row 7");
  // At the last record a look past the end leaves Eof as it was.
  t->Last();
  t->Prior();
  t->Next();
  place = t->Place();
  t->Next();
  t->Next();
  ASSERT_TRUE(t->Eof());
  t->ReturnTo(place);
  EXPECT_FALSE(t->Eof());
  EXPECT_EQ(id->AsInteger(), 300);
}

TEST_F(SqliteDataTest, GroupedWalkLikeTheReportEngine) {
  // Orders of the first 40 customers grouped by customer: at each group change step back
  // so the footer sees the last record of the group, then forward again.
  auto q = OpenQuery("Sample",
                     "SELECT o.customer_id, o.order_id, l.quantity FROM orders o JOIN order_lines l "
                     "ON l.order_id = o.order_id WHERE o.customer_id <= 40 ORDER BY o.customer_id, o.order_id, "
                     "l.line_no");
  const int64_t count = q->RecordCount();
  ASSERT_GT(count, 1000);
  TField* customer = q->FieldByName("customer_id");
  TField* quantity = q->FieldByName("quantity");
  int64_t walked = 0, groups = 0, sumInGroup = 0, total = 0;
  int64_t current = customer->AsInteger();
  for (q->First(); !q->Eof();) {
    ++walked;
    sumInGroup += quantity->AsInteger();
    const int64_t last = customer->AsInteger();
    q->Next();
    if (!q->Eof() && customer->AsInteger() != current) {
      q->Prior();
      EXPECT_EQ(customer->AsInteger(), last);  // the footer's record
      ++groups;
      total += sumInGroup;
      sumInGroup = 0;
      q->Next();
      current = customer->AsInteger();
    }
  }
  total += sumInGroup;
  ++groups;
  EXPECT_EQ(walked, count);
  EXPECT_EQ(q->RecordCount(), count);
  auto check = OpenQuery("Sample",
                         "SELECT COUNT(DISTINCT o.customer_id), SUM(l.quantity) FROM orders o JOIN order_lines l "
                         "ON l.order_id = o.order_id WHERE o.customer_id <= 40");
  EXPECT_EQ(groups, check->Fields(0)->AsInteger());
  EXPECT_EQ(total, check->Fields(1)->AsInteger());
}

TEST_F(SqliteDataTest, RecordCountComesFromTheEngineWithoutWalking) {
  auto lines = OpenTable("Sample", "order_lines");
  EXPECT_EQ(lines->RecordCount(), 60000);
  EXPECT_EQ(lines->RecNo(), 1);  // counting did not move
  EXPECT_EQ(lines->FieldByName("line_id")->AsInteger(), 1);
  auto q = Make<TQuery>("Sample");
  q->SQL()->SetText("SELECT * FROM order_lines WHERE quantity > :q -- trailing comment\n;");
  q->ParamByName("q")->SetAsInteger(20);
  q->Open();
  auto check = OpenQuery("Sample", "SELECT COUNT(*) FROM order_lines WHERE quantity > 20");
  EXPECT_EQ(q->RecordCount(), check->Fields(0)->AsInteger());
  // A statement that cannot be counted raises; the caller falls back.
  auto pragma = OpenQuery("Sample", "PRAGMA table_info(orders)");
  EXPECT_GT(pragma->FieldCount(), 0);
  EXPECT_THROW(pragma->RecordCount(), EDatabaseError);
  EXPECT_TRUE(pragma->Active());
  pragma->Last();
  EXPECT_EQ(pragma->RecordCount(), 12);  // exact once the walk reached the end
}

TEST_F(SqliteDataTest, ParametersOfEveryType) {
  MakeTypesDatabase();
  auto q = Make<TQuery>("types");
  q->SQL()->SetText(
      "SELECT id FROM kinds WHERE name = :name AND small = :small AND word = :word AND big = :big "
      "AND flag = :flag AND ratio = :ratio AND price = :price AND amount = :amount AND day = :day "
      "AND at_time = :at_time AND stamp = :stamp AND notes = :notes AND bytes = :bytes AND id = :id");
  ASSERT_EQ(q->ParamCount(), 14);
  EXPECT_EQ(q->Params()[0]->Name(), "name");
  EXPECT_EQ(q->Params()[0]->DataType(), ftUnknown);
  q->ParamByName("NAME")->SetAsString("Zoë Ørsted – Δ");
  q->ParamByName("small")->SetAsSmallInt(-123);
  q->ParamByName("word")->SetAsWord(65535);
  q->ParamByName("big")->SetAsLargeInt(9007199254740993);
  q->ParamByName("flag")->SetAsBoolean(true);
  q->ParamByName("ratio")->SetAsFloat(0.1);
  q->ParamByName("price")->SetAsCurrency(1234.5);
  q->ParamByName("amount")->SetAsBCD(99.9);
  q->ParamByName("day")->SetAsDate(EncodeDate(2024, 2, 29) + 0.75);  // the time part is dropped
  q->ParamByName("at_time")->SetAsTime(EncodeDate(2000, 1, 1) + EncodeTime(23, 59, 58));
  q->ParamByName("stamp")->SetAsDateTime(EncodeDate(1999, 12, 31) + EncodeTime(8, 15, 30));
  q->ParamByName("notes")->SetAsMemo("line one\nline two");
  q->ParamByName("bytes")->SetAsBlob(std::string("\x00\xFF\x10", 3));
  q->ParamByName("id")->SetAsInteger(1);
  EXPECT_EQ(q->ParamByName("day")->DataType(), ftDate);
  EXPECT_EQ(q->ParamByName("at_time")->DataType(), ftTime);
  EXPECT_EQ(q->ParamByName("word")->DataType(), ftWord);
  q->Open();
  ASSERT_FALSE(q->IsEmpty());
  EXPECT_EQ(q->Fields(0)->AsInteger(), 1);
  // Close, change one value, reopen: the new value is used.
  q->Close();
  q->ParamByName("id")->SetAsInteger(3);
  q->Open();
  EXPECT_TRUE(q->IsEmpty());
  EXPECT_THROW(q->ParamByName("small")->SetAsSmallInt(40000), EConvertError);
  EXPECT_THROW(q->ParamByName("word")->SetAsWord(-1), EConvertError);
  EXPECT_EQ(ErrorOf([&] { q->ParamByName("nope"); }), "Parameter 'nope' not found");
}

TEST_F(SqliteDataTest, ParameterListFollowsTheSqlText) {
  auto q = Make<TQuery>("Sample");
  q->SQL()->Add("SELECT * FROM orders -- :commented");
  q->SQL()->Add("WHERE customer_id = :Customer AND ship_city <> ':quoted' /* :block */");
  q->SQL()->Add("AND order_date >= :from AND customer_id = :customer");
  ASSERT_EQ(q->ParamCount(), 2);
  EXPECT_EQ(q->Params()[0]->Name(), "Customer");
  EXPECT_EQ(q->Params()[1]->Name(), "from");
  q->ParamByName("customer")->SetAsInteger(7);
  q->ParamByName("from")->SetAsString("2024-01-01");
  q->Open();
  int64_t rows = 0;
  for (; !q->Eof(); q->Next()) {
    EXPECT_EQ(q->FieldByName("customer_id")->AsInteger(), 7);
    EXPECT_GE(q->FieldByName("order_date")->AsString(), "2024-01-01");
    ++rows;
  }
  EXPECT_GT(rows, 0);
  // Changing the text closes the query and keeps the values of names that stay.
  q->SQL()->SetText("SELECT COUNT(*) FROM orders WHERE customer_id = :customer AND paid = :paid");
  EXPECT_FALSE(q->Active());
  ASSERT_EQ(q->ParamCount(), 2);
  EXPECT_EQ(q->ParamByName("customer")->AsInteger(), 7);
  EXPECT_FALSE(q->ParamByName("paid")->Bound());
  // An unbound parameter is null: nothing equals it.
  q->Open();
  EXPECT_EQ(q->Fields(0)->AsInteger(), 0);
  EXPECT_EQ(ParseSqlParams("SELECT x::text, ':a', \"b:c\", [d:e], `f:g`, :h1, :_i, :2 FROM t"),
            (std::vector<std::string>{"h1", "_i"}));
}

TEST_F(SqliteDataTest, MasterDetailThroughAParameter) {
  auto master = OpenQuery("Sample", "SELECT order_id FROM orders WHERE customer_id = 12 ORDER BY order_id");
  auto detail = Make<TQuery>("Sample");
  detail->SQL()->SetText("SELECT line_no, quantity FROM order_lines WHERE order_id = :order_id ORDER BY line_no");
  int64_t orders = 0, lines = 0;
  for (; !master->Eof(); master->Next()) {
    detail->Close();
    detail->ParamByName("order_id")->SetAsInteger(master->FieldByName("order_id")->AsInteger());
    detail->Open();
    int64_t n = 0;
    for (; !detail->Eof(); detail->Next()) EXPECT_EQ(detail->FieldByName("line_no")->AsInteger(), ++n);
    lines += n;
    ++orders;
  }
  auto check = OpenQuery("Sample",
                         "SELECT COUNT(DISTINCT o.order_id), COUNT(*) FROM orders o JOIN order_lines l "
                         "ON l.order_id = o.order_id WHERE o.customer_id = 12");
  EXPECT_EQ(orders, check->Fields(0)->AsInteger());
  EXPECT_EQ(lines, check->Fields(1)->AsInteger());
}

TEST_F(SqliteDataTest, BadStatementsRaiseTheEnginesMessageAndLeaveTheQueryClosed) {
  auto q = Make<TQuery>("Sample");
  EXPECT_EQ(ErrorOf([&] { q->Open(); }), "No SQL statement available");
  q->SQL()->SetText("SELEC * FROM orders");
  EXPECT_EQ(ErrorOf([&] { q->Open(); }), "near \"SELEC\": syntax error");
  EXPECT_FALSE(q->Active());
  EXPECT_EQ(q->FieldCount(), 0);
  q->SQL()->SetText("SELECT no_such_column FROM orders");
  EXPECT_EQ(ErrorOf([&] { q->Open(); }), "no such column: no_such_column");
  q->SQL()->SetText("SELECT * FROM no_such_table");
  EXPECT_EQ(ErrorOf([&] { q->Open(); }), "no such table: no_such_table");
  q->SQL()->SetText("SELECT 1; SELECT 2");
  EXPECT_EQ(ErrorOf([&] { q->Open(); }), "Only one SQL statement can be run at a time");
  q->SQL()->SetText("CREATE TABLE t (x)");
  EXPECT_EQ(ErrorOf([&] { q->Open(); }), "The SQL statement returns no rows");
  // Datasets only read.
  q->SQL()->SetText("DELETE FROM orders RETURNING order_id");
  EXPECT_EQ(ErrorOf([&] { q->Open(); }), "attempt to write a readonly database");
  // The same query opens once the text is right.
  q->SQL()->SetText("SELECT COUNT(*) FROM orders");
  q->Open();
  EXPECT_GT(q->Fields(0)->AsInteger(), 10000);
  // A file that is not a database.
  WriteFile(DataDir() + "/broken.db", std::string("SQLite format 3\0", 16) + std::string(2000, 'x'));
  const std::string message = ErrorOf([] { Session().TableNames("broken"); });
  EXPECT_FALSE(message.empty());
}

TEST_F(SqliteDataTest, OpenDatasetRefusesNewNamesButQueryTextClosesIt) {
  auto t = OpenTable("Sample", "orders");
  EXPECT_EQ(ErrorOf([&] { t->SetTableName("customers"); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { t->SetDatabaseName("other"); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(t->TableName(), "orders");
  t->Close();
  EXPECT_EQ(ErrorOf([&] { t->Next(); }), "Cannot perform this operation on a closed dataset");
  t->SetTableName("customers");
  t->Open();
  EXPECT_EQ(t->FieldByName("company")->AsString(), "Nordlicht GmbH");
}

TEST_F(SqliteDataTest, TablesAndQueriesStreamAndReopenAfterLoading) {
  RegisterDataClasses();
  EXPECT_EQ(FindStreamClass("TTable"), &TTable::StaticClass());
  EXPECT_EQ(FindStreamClass("TQuery"), &TQuery::StaticClass());
  EXPECT_EQ(FindStreamClass("TDataSource"), &TDataSource::StaticClass());
  auto q = Make<TQuery>("Sample");
  q->SetName("Query1");
  q->SQL()->Add("SELECT company FROM customers");
  q->SQL()->Add("WHERE customer_id = 3");
  q->Open();
  TMemoryStream stream;
  SaveComponent(stream, q.get());
  stream.SetPosition(0);
  TOwnedPtr<TComponent> loaded(LoadComponent(stream, nullptr));
  auto* copy = dynamic_cast<TQuery*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->DatabaseName(), "Sample");
  EXPECT_EQ(copy->SQL()->Lines(), q->SQL()->Lines());
  ASSERT_TRUE(copy->Active());  // Active was streamed and applied once loading ended
  EXPECT_EQ(copy->FieldByName("company")->AsString(), "Blåbær GmbH");

  // A streamed Active on a table that cannot open fails the load with the engine's message.
  auto t = Make<TTable>("Sample");
  t->SetTableName("orders");
  t->Open();
  TMemoryStream tableStream;
  SaveComponent(tableStream, t.get());
  std::string bytes = tableStream.Data();
  const size_t at = bytes.find("orders");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 6, "ordorz");
  TMemoryStream broken(bytes);
  EXPECT_THROW(LoadComponent(broken, nullptr), EDatabaseError);
}

TEST_F(SqliteDataTest, DataSourceHearsOpeningMovingAndClosing) {
  auto t = Make<TTable>("Sample");
  t->SetTableName("categories");
  TOwnedPtr<TDataSource> source(TComponent::Create<TDataSource>(nullptr));
  int states = 0, changes = 0;
  source->OnStateChange = [&](TObject* sender) {
    EXPECT_EQ(sender, source.get());
    ++states;
  };
  source->OnDataChange = [&](TObject*, TField*) { ++changes; };
  source->SetDataSet(t.get());
  EXPECT_EQ(source->State(), dsInactive);
  states = changes = 0;
  t->Open();
  EXPECT_EQ(states, 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(source->State(), dsBrowse);
  t->Next();
  EXPECT_EQ(changes, 2);
  t->DisableControls();
  t->Next();
  t->Next();
  EXPECT_EQ(changes, 2);
  t->EnableControls();
  EXPECT_EQ(changes, 3);
  t->Close();
  EXPECT_EQ(states, 3);
  EXPECT_EQ(changes, 3);
  // The dataset going away leaves the source without one.
  t.reset();
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_EQ(source->State(), dsInactive);
}

TEST_F(SqliteDataTest, DatasetOwnedByAComponentGoesWithIt) {
  TOwnedPtr<TComponent> owner(TComponent::Create<TComponent>(nullptr));
  auto* q = TComponent::Create<TQuery>(owner.get());
  auto* source = TComponent::Create<TDataSource>(owner.get());
  q->SetDatabaseName("Sample");
  q->SQL()->SetText("SELECT * FROM order_lines");
  source->SetDataSet(q);
  q->Open();
  q->Next();
  EXPECT_EQ(owner->ComponentCount(), 2);
  q->Free();
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_EQ(owner->ComponentCount(), 1);
}

TEST_F(SqliteDataTest, DatasetOpenedOnOneThreadIsWalkedAndReopenedOnAnother) {
  // Preview runs the report on a worker thread with the dataset the window opened.
  auto q = Make<TQuery>("Sample");
  q->SQL()->SetText("SELECT line_id FROM order_lines WHERE order_id <= :last ORDER BY line_id");
  q->ParamByName("last")->SetAsInteger(100);
  q->Open();
  int64_t rows = 0, lastId = 0;
  std::string error;
  std::thread worker([&] {
    try {
      q->Close();
      q->ParamByName("last")->SetAsInteger(200);
      q->Open();
      for (; !q->Eof(); q->Next()) {
        lastId = q->Fields(0)->AsInteger();
        ++rows;
      }
      q->Prior();
      EXPECT_EQ(q->RecordCount(), rows);
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  worker.join();
  EXPECT_EQ(error, "");
  auto check = OpenQuery("Sample", "SELECT COUNT(*), MAX(line_id) FROM order_lines WHERE order_id <= 200");
  EXPECT_EQ(rows, check->Fields(0)->AsInteger());
  EXPECT_EQ(lastId, check->Fields(1)->AsInteger());
}

// A connection is used only on the thread that made it: a closed dataset connects anew on
// the thread that opens it, an open one refuses another thread.
TEST_F(SqliteDataTest, EachThreadOpensADatasetOnAConnectionOfItsOwn) {
  auto q = Make<TQuery>("Sample");
  q->SQL()->SetText("SELECT order_id FROM orders ORDER BY order_id");
  const QStringList before = QSqlDatabase::connectionNames();
  q->Open();
  QStringList mainConnection = QSqlDatabase::connectionNames();
  for (const QString& name : before) mainConnection.removeAll(name);
  ASSERT_EQ(mainConnection.size(), 1);

  std::string refused, error;
  QStringList workerNames;
  std::thread worker([&] {
    try {
      q->RecordCount();
    } catch (const EDatabaseError& e) {
      refused = e.what();
    }
    try {
      q->Close();
      q->Open();
      q->Next();
      workerNames = QSqlDatabase::connectionNames();
      q->Close();
      q->ReleaseConnection();
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  worker.join();
  EXPECT_EQ(refused, "This dataset is open on another thread");
  EXPECT_EQ(error, "");
  // The worker's connection replaced the one made here, and went with the worker.
  EXPECT_FALSE(workerNames.contains(mainConnection.front()));
  EXPECT_EQ(workerNames.size(), before.size() + 1);
  EXPECT_EQ(QSqlDatabase::connectionNames(), before);
  q->Open();
  EXPECT_EQ(q->Fields(0)->AsInteger(), 1);
}

}  // namespace
}  // namespace rpt::test
