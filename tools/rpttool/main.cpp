// rpttool: command-line access to component streams and report files.
//
// Each subcommand is one entry of kCommands; adding one means writing its function
// and adding a row. Failures print "rpttool: message" on stderr and exit with 1;
// a wrong command line exits with 2; a burst render some of whose bursts failed, with 3.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "objects/Exceptions.h"
#include "objects/Filer.h"
#include "objects/StreamText.h"
#include "report/QRExportFilters.h"

// Recorded-report files (PageCommands.cpp).
namespace rpttool {
int QrpInfo(std::span<const std::string> args);
int QrpExport(std::span<const std::string> args);
}  // namespace rpttool

// Printing recorded reports (PrintCommands.cpp).
namespace rpttool {
int QrpPrint(std::span<const std::string> args);
int Printers(std::span<const std::string> args);
}  // namespace rpttool

// The database engine (DataCommands.cpp).
namespace rpttool {
int DataAliases(std::span<const std::string> args);
int DataTables(std::span<const std::string> args);
int DataTable(std::span<const std::string> args);
int DataQuery(std::span<const std::string> args);
int DataImport(std::span<const std::string> args);
}  // namespace rpttool

// Report files loaded into the report classes (ReportCommands.cpp).
namespace rpttool {
int CheckReport(std::span<const std::string> args);
int ResaveReport(std::span<const std::string> args);
}  // namespace rpttool

// Reports generated through the engine (RenderCommand.cpp).
namespace rpttool {
int Render(std::span<const std::string> args);
}  // namespace rpttool

// Expressions (ExprCommands.cpp).
namespace rpttool {
int Eval(std::span<const std::string> args);
}  // namespace rpttool

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A command line the program cannot act on.
class TUsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

using TArgs = std::span<const std::string>;

struct TCommand {
  const char* Name;
  const char* Arguments;
  const char* Summary;
  size_t MinArgs;
  size_t MaxArgs;
  int (*Run)(TArgs args);
};

// "-" stands for standard input.
std::string ReadInput(const std::string& fileName) {
  if (fileName != "-") {
    // Opening a directory succeeds on Linux; say what is wrong instead of reading it.
    std::error_code error;
    if (std::filesystem::is_directory(fileName, error))
      throw rpt::EFOpenError("Cannot open file \"" + fileName + "\". Is a directory");
    return rpt::ReadWholeFile(fileName);
  }
  std::string data{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  if (std::cin.bad()) throw rpt::Exception("Cannot read standard input");
  return data;
}

void WriteStdout(std::string_view data) {
  if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() || std::fflush(stdout) != 0)
    throw rpt::Exception("Cannot write standard output");
}

// Messages about the contents of a file name the file, so that a script running over
// many files shows which one is damaged.
template <class F>
auto ForFile(const std::string& fileName, F f) {
  try {
    return f();
  } catch (const rpt::EReadError& e) {
    throw rpt::EReadError((fileName == "-" ? std::string("standard input") : fileName) + ": " + e.what());
  }
}

int Dump(TArgs args) {
  const std::string data = ReadInput(args[0]);
  WriteStdout(ForFile(args[0], [&] { return rpt::DumpStream(data); }));
  return 0;
}

int Build(TArgs args) {
  const std::string text = ReadInput(args[0]);
  const std::string bytes = ForFile(args[0], [&] { return rpt::BuildStream(text); });
  // Written beside the target and renamed over it, so a failure leaves no partial file.
  if (args[1] == "-")
    WriteStdout(bytes);
  else
    rpt::WriteFileAtomically(args[1], bytes);
  return 0;
}

const TCommand kCommands[] = {
    {"dump", "FILE", "print a component stream, component list or .rpt file as text (FILE - is stdin)", 1, 1,
     Dump},
    {"build", "TEXT OUT", "turn the text of dump back into the identical bytes and write them to OUT", 2, 2,
     Build},
    {"check", "FILE.rpt",
     "load a report file into the report classes (its dataset left closed) and print its components as a tree",
     1, 1, rpttool::CheckReport},
    {"resave", "IN.rpt OUT.rpt", "load a report file as check does and save it again to OUT.rpt", 2, 2,
     rpttool::ResaveReport},
    {"render",
     "FILE.rpt OUT [--database ALIAS | --data ROWS.json|ROWS.csv] [--from N] [--to M] [--dpi N] [--title TEXT] [--progress] "
     "[--param NAME=VALUE...] [--burst EXPR [--shard K/N] [--index FILE] [--skip-existing]]",
     "generate a report on its data into a recorded-report file (OUT.qrp), a PDF (OUT.pdf), PNG images of "
     "its pages (OUT.png, OUT-N.png for several pages; --dpi N, default 150) or its detail rows as CSV "
     "(OUT.csv) or a workbook (OUT.xlsx); --database reads another alias or a database named by a "
     "connection string (sqlite:PATH, postgresql://USER:PASSWORD@HOST:PORT/DATABASE), --from/--to keep a page range, "
     "--title names the PDF (default: the report's title), --progress shows pages and records on stderr, "
     "--param gives a report parameter its value (dates as yyyy-mm-dd), --data reads the rows of a JSON "
     "array of objects or a CSV file with a header line instead of the report's dataset; --burst EXPR writes "
     "one output per run of records with the same value of EXPR (data ordered by it), OUT's {KEY} replaced by "
     "the value made safe for a file name, and an index (OUTDIR/index.csv) of them; --shard K/N renders only "
     "the bursts whose key hashes to K of N, indexed in index-K-of-N.csv; --skip-existing keeps outputs the "
     "index lists whole; exit status 3 when some bursts failed (each listed in the index with its error)",
     2, 1000, rpttool::Render},
    {"qrp-info", "FILE", "print a recorded-report file's header and its pages", 1, 1, rpttool::QrpInfo},
    {"qrp-export", "FILE OUT",
     "write the pages as a PDF (OUT.pdf) or as page-NNNN.png or .emf files in folder OUT "
     "(options: --format pdf|png|emf, --dpi N for images)",
     2, 6, rpttool::QrpExport},
    {"qrp-print", "FILE [--printer NAME] [--from N] [--to M] [--copies K] [--output OUT.pdf]",
     "print a recorded-report file (the built-in \"PDF file\" printer writes OUT.pdf)", 1, 11, rpttool::QrpPrint},
    {"printers", "", "list the printers with their papers and bins", 0, 0, rpttool::Printers},
    {"aliases", "", "list the database aliases, each with what it is", 0, 0, rpttool::DataAliases},
    {"tables", "ALIAS", "list the tables and views of a database alias", 1, 1, rpttool::DataTables},
    {"table", "ALIAS TABLE", "print the records of a table as CSV", 2, 2, rpttool::DataTable},
    {"query", "ALIAS SQL [NAME=VALUE...]", "run an SQL query (parameters :NAME get the values given) and "
     "print its rows as CSV", 2, 1000, rpttool::DataQuery},
    {"import", "FILE.json|FILE.csv [TABLE] [--replace]",
     "copy the rows of a JSON array of objects or a CSV file with a header line into a new table of the alias "
     "Imported (Imported.db in the data folder), named TABLE or after the file; a name already taken becomes "
     "NAME_2 and so on, or with --replace the old table is replaced; prints the alias, the table and the rows",
     1, 3, rpttool::DataImport},
    {"eval", "EXPR [--alias A (--table T | --sql SQL)]",
     "print the value and kind of an expression, or with a dataset its value on each record "
     "(aggregates accumulate; options: --locale NAME, --program)",
     1, 8, rpttool::Eval},
};

std::string Usage() {
  std::string text = "Usage: rpttool COMMAND [ARGUMENTS]\n\nCommands:\n";
  for (const TCommand& command : kCommands) {
    std::string head = std::string("  ") + command.Name + " " + command.Arguments;
    head.resize(std::max<size_t>(head.size() + 2, 22), ' ');
    text += head + command.Summary + "\n";
  }
  text += "\nOptions:\n  -h, --help            show this help (after a command: that command's help)\n"
          "  --version             show the version\n";
  return text;
}

bool IsHelpOption(const std::string& arg) { return arg == "-h" || arg == "--help"; }

// Words run on to lines of at most width characters.
std::string Wrapped(std::string_view text, size_t width) {
  std::string result, line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      result += line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    start = end + 1;
  }
  return result + line + "\n";
}

std::string CommandUsage(const TCommand& command) {
  return std::string("Usage: rpttool ") + command.Name + " " + command.Arguments + "\n\n" +
         Wrapped(command.Summary, 78);
}

int Main(int argc, char** argv) {
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  if (args.empty()) throw TUsageError("no command given");
  if (IsHelpOption(args[0]) || args[0] == "help") {
    WriteStdout(Usage());
    return 0;
  }
  if (args[0] == "--version") {
    WriteStdout("rpttool " RPT_VERSION "\n");
    return 0;
  }
  for (const TCommand& command : kCommands) {
    if (args[0] != command.Name) continue;
    const TArgs rest(args.data() + 1, args.size() - 1);
    if (std::any_of(rest.begin(), rest.end(), IsHelpOption)) {
      WriteStdout(CommandUsage(command));
      return 0;
    }
    if (rest.size() < command.MinArgs || rest.size() > command.MaxArgs)
      throw TUsageError(std::string("usage: rpttool ") + command.Name + " " + command.Arguments);
    return command.Run(rest);
  }
  throw TUsageError("unknown command '" + args[0] + "'");
}

// Interrupted (Ctrl+C, a kill): the files being written under temporary names go, then
// the signal ends the program as it would have.
extern "C" void EndOnSignal(int signal) {
  rpt::RemoveTemporaryFilesNow();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void RemoveTemporaryFilesOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction now {};
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    RemoveTemporaryFilesOnSignals();
    rpt::RegisterExportFilters();
    return Main(argc, argv);
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "rpttool: %s\nTry 'rpttool --help' for the list of commands.\n", e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rpttool: %s\n", e.what());
    return kExitFailure;
  }
}
