#pragma once
// The report engine for other programs: open a .rpt report, give its parameters, bind
// it to data and render it to PDF, recorded pages (.qrp), PNG, CSV or XLSX, into a file
// or a byte buffer. Plain C++17 at this boundary; link the imported target
// ReportDesigner::reportdesigner (CMake) or `pkg-config --libs reportdesigner`.
//
// The toolkit. Text measuring and painting need an application object of the toolkit
// the engine is built on. A program that has none gets one, made on the first call
// that opens or renders a report and kept until the program ends; it draws off screen
// unless the environment variable QT_QPA_PLATFORM names another platform. Make that
// first call on the program's main thread (the toolkit wants its application object
// there); a program that has its own application object keeps it and may call from any
// thread.
//
// Threads. Each Report belongs to no thread: different Report objects may be opened,
// bound and rendered at the same time on different threads, and one Report may be
// rendered by several threads at once (each render loads its own copy of the report
// and opens its own database connections on the thread that walks the data). Calls
// that change a Report (Set..., Bind...) must not run while another thread uses that
// same Report. The progress callback runs on a thread of the engine, not necessarily
// the caller's, and may not call into the same Report.
//
// Errors are exceptions of class reportdesigner::Error carrying the engine's message
// (a damaged file names the byte offset, bad rows the line and column, a wrong
// parameter its name). A failed or cancelled render leaves no output file.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#if defined(REPORTDESIGNER_BUILDING)
#define REPORTDESIGNER_API __attribute__((visibility("default")))
#else
#define REPORTDESIGNER_API
#endif

namespace reportdesigner {

// The version of the library, "MAJOR.MINOR".
REPORTDESIGNER_API const char* Version();

class REPORTDESIGNER_API Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The progress callback asked to stop: nothing was written.
class REPORTDESIGNER_API Cancelled : public Error {
 public:
  using Error::Error;
};

// A parameter value or a field of a row: null, a truth value, a whole number, a
// number or a text (UTF-8). Dates are "yyyy-mm-dd" texts.
using Value = std::variant<std::monostate, bool, int64_t, double, std::string>;

// One row handed over: field names with their values. A name absent from a row is a
// null field of that row. Names are matched without regard to case.
using Row = std::map<std::string, Value>;

enum class ColumnType { Text, Integer, Float, Boolean, Date, Time, DateTime };

// A column of the rows' schema. Without a schema the columns are the names of the
// rows, and their types follow from the values: all whole numbers an integer column,
// all numbers a float column, all truth values a Boolean one, anything else text.
struct Column {
  std::string Name;
  ColumnType Type = ColumnType::Text;
};

enum class Format {
  FromExtension,  // files only: by the output file's extension
  Pdf,
  Recording,  // .qrp: the recorded pages, which the designer's preview opens
  Png,        // one image per page; a byte buffer holds one page (FromPage)
  Csv,        // the detail rows; RFC 4180, UTF-8
  Xlsx,       // the detail rows as a workbook
};

struct Progress {
  int Page = 0;          // pages finished so far
  int64_t Records = 0;   // detail bands printed so far
};
// Called at the end of every page; return false to cancel the render (it then throws
// Cancelled and writes nothing).
using ProgressCallback = std::function<bool(const Progress&)>;

struct RenderOptions {
  int FromPage = 0, ToPage = 0;  // the pages kept, 0: first and last (not for CSV, XLSX)
  int Dpi = 0;                    // PNG resolution, 10..2400; 0: 150
  std::string Title;              // PDF title; default: the report's title, else its name
  // PDF creation time in seconds since 1970 (UTC); unset: now. A fixed time makes
  // the same report and data give the same bytes.
  std::optional<int64_t> PdfCreated;
  ProgressCallback OnProgress;
};

struct RenderResult {
  int Pages = 0;       // pages the report printed (0 for CSV, XLSX)
  int FirstPage = 0, LastPage = 0;  // the pages written
  int64_t Rows = 0;    // detail rows written (CSV, XLSX)
  // What the render could not do as designed (a barcode text it cannot encode, a
  // script no installed font shows); the output was written all the same.
  std::vector<std::string> Warnings;
};

// A parameter the report declares.
struct ParameterInfo {
  std::string Name;
  std::string Type;     // "string", "integer", "float", "date", "boolean"
  std::string Default;  // an expression, "" for none
  std::string Prompt;
};

class REPORTDESIGNER_API Report {
 public:
  // A .rpt file, or its bytes (name is used in messages). Error for a missing or
  // damaged file.
  static Report Open(const std::string& path);
  static Report FromBytes(std::string_view bytes, const std::string& name = "report");

  Report(Report&&) noexcept;
  Report& operator=(Report&&) noexcept;
  ~Report();

  const std::string& Name() const;
  // The parameters the report declares, in order.
  std::vector<ParameterInfo> Parameters() const;
  // A value for the next renders: a declared parameter, or a ":NAME" the report's SQL
  // uses without declaring it. Null removes the value (the default applies). Names
  // and values are checked by the render, which fails naming a parameter it does not
  // know or a value not of its type.
  void SetParameter(const std::string& name, const Value& value);
  void SetParameters(const std::map<std::string, Value>& values);
  void ClearParameters();

  // Where the data comes from; the last call wins. By default the report reads the
  // database alias and table or query its file names.
  // - Another alias of the session (the sample database "Sample", a SQLite file of the
  //   data folder, an entry of the alias file), for the report's dataset and those it
  //   owns (a sub-detail's query).
  void BindAlias(const std::string& alias);
  // - A database named by a connection string, for the same datasets:
  //     sqlite:/path/to/file.db
  //     postgresql://USER:PASSWORD@HOST:PORT/DATABASE   (USER, PASSWORD, PORT optional;
  //                                                      %XX escapes in them)
  //   Error for a malformed string; a database that cannot be opened fails the render.
  void BindConnection(const std::string& connectionString);
  // - Rows in place of the report's dataset (its sub-details keep their own data). The
  //   rows are copied; with a schema each value is converted to its column's type and
  //   one that does not convert is an Error naming the row (1-based) and the field.
  void BindRows(const std::vector<Row>& rows, const std::optional<std::vector<Column>>& schema = std::nullopt);
  // - Rows from a .json file (an array of objects) or a .csv file (with a header line).
  //   Error naming the file, line and column for malformed text.
  void BindRowFile(const std::string& path);
  // - Back to the data the file names.
  void BindOwnData();

  // Renders into a file; the format is the file's extension unless given. The file
  // appears only once complete.
  RenderResult Render(const std::string& outputPath, const RenderOptions& options = {},
                      Format format = Format::FromExtension) const;
  // Renders into a byte buffer (format must be given).
  std::string RenderToBytes(Format format, const RenderOptions& options = {}, RenderResult* result = nullptr) const;

 private:
  struct Impl;
  explicit Report(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> FImpl;
};

// One render in one call: opens the report, sets the parameters, binds the rows when
// some are given (else the report's own data) and renders into the file. Returns the
// pages printed (for CSV and XLSX: the rows written).
REPORTDESIGNER_API int Render(const std::string& reportPath, const std::string& outputPath,
                              const std::map<std::string, Value>& parameters = {},
                              const std::optional<std::vector<Row>>& rows = std::nullopt,
                              const RenderOptions& options = {});

}  // namespace reportdesigner
