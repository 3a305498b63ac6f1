// The Python module reportdesigner over the public library. Renders run without the
// interpreter's lock, so other Python threads go on (and may render too); the progress
// callback takes the lock back while it runs. Failures are reportdesigner.Error, and a
// render stopped by its callback reportdesigner.Cancelled (a subclass).
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <exception>
#include <reportdesigner/ReportDesigner.h>

namespace py = pybind11;
namespace rd = reportdesigner;

namespace {

// None, bool, int, float, str; a date or time by its isoformat() ("2024-05-01").
rd::Value ToValue(const py::handle& object, const std::string& what) {
  if (object.is_none()) return std::monostate{};
  if (py::isinstance<py::bool_>(object)) return object.cast<bool>();
  if (py::isinstance<py::int_>(object)) {
    try {
      return object.cast<int64_t>();
    } catch (const py::cast_error&) {
      throw rd::Error(what + ": the whole number " + py::str(object).cast<std::string>() + " does not fit 64 bits");
    }
  }
  if (py::isinstance<py::float_>(object)) return object.cast<double>();
  if (py::isinstance<py::str>(object)) return object.cast<std::string>();
  if (py::hasattr(object, "isoformat")) return object.attr("isoformat")().cast<std::string>();
  throw rd::Error(what + ": a value is None, bool, int, float, str or a date, not " +
                  py::str(py::type::of(object).attr("__name__")).cast<std::string>());
}

std::map<std::string, rd::Value> ToValues(const py::dict& values, const char* what) {
  std::map<std::string, rd::Value> out;
  for (const auto& [key, value] : values) {
    const std::string name = py::str(key).cast<std::string>();
    out[name] = ToValue(value, std::string(what) + " " + name);
  }
  return out;
}

std::vector<rd::Row> ToRows(const py::iterable& rows) {
  std::vector<rd::Row> out;
  size_t n = 0;
  for (const py::handle& item : rows) {
    ++n;
    if (!py::isinstance<py::dict>(item))
      throw rd::Error("Row " + std::to_string(n) + " is not a dict of field names and values");
    rd::Row row;
    for (const auto& [key, value] : item.cast<py::dict>()) {
      const std::string name = py::str(key).cast<std::string>();
      row[name] = ToValue(value, "Row " + std::to_string(n) + ", field " + name);
    }
    out.push_back(std::move(row));
  }
  return out;
}

rd::ColumnType ToColumnType(const std::string& name) {
  static const std::map<std::string, rd::ColumnType> types = {
      {"text", rd::ColumnType::Text},   {"str", rd::ColumnType::Text},        {"integer", rd::ColumnType::Integer},
      {"int", rd::ColumnType::Integer}, {"float", rd::ColumnType::Float},     {"boolean", rd::ColumnType::Boolean},
      {"bool", rd::ColumnType::Boolean}, {"date", rd::ColumnType::Date},      {"time", rd::ColumnType::Time},
      {"datetime", rd::ColumnType::DateTime}};
  const auto it = types.find(name);
  if (it == types.end()) throw rd::Error("Unknown column type '" + name + "' (text, integer, float, boolean, date, time, datetime)");
  return it->second;
}

rd::Format ToFormat(const std::string& name) {
  if (name == "pdf") return rd::Format::Pdf;
  if (name == "qrp") return rd::Format::Recording;
  if (name == "png") return rd::Format::Png;
  if (name == "csv") return rd::Format::Csv;
  if (name == "xlsx") return rd::Format::Xlsx;
  throw rd::Error("Unknown format '" + name + "' (pdf, qrp, png, csv, xlsx)");
}

// The options of a render with the Python callback wrapped: it runs with the lock held;
// a false answer cancels, and an exception it raises cancels and is raised again by
// the render.
struct TRunOptions {
  rd::RenderOptions Options;
  std::exception_ptr CallbackError;
};

void MakeOptions(TRunOptions& run, const py::object& progress, int fromPage, int toPage, int dpi,
                 const std::string& title, const std::optional<int64_t>& pdfCreated) {
  run.Options.FromPage = fromPage;
  run.Options.ToPage = toPage;
  run.Options.Dpi = dpi;
  run.Options.Title = title;
  run.Options.PdfCreated = pdfCreated;
  if (progress.is_none()) return;
  // By address: the callback object is copied with the options, off the lock.
  const py::object* callback = &progress;
  run.Options.OnProgress = [&run, callback](const rd::Progress& p) {
    const py::gil_scoped_acquire gil;
    try {
      const py::object answer = (*callback)(p.Page, p.Records);
      return answer.is_none() || answer.cast<bool>();
    } catch (...) {
      run.CallbackError = std::current_exception();
      return false;
    }
  };
}

template <typename F>
auto Run(TRunOptions& run, F&& render) {
  try {
    const py::gil_scoped_release unlocked;
    return render();
  } catch (const rd::Cancelled&) {
    if (run.CallbackError) std::rethrow_exception(run.CallbackError);
    throw;
  }
}

int Count(const rd::RenderResult& result) { return result.Pages ? result.Pages : static_cast<int>(result.Rows); }

}  // namespace

PYBIND11_MODULE(reportdesigner, m) {
  m.doc() = "Renders .rpt reports to PDF, recorded pages (.qrp), PNG, CSV or XLSX.";
  m.attr("__version__") = rd::Version();

  static py::exception<rd::Error> error(m, "Error");
  static py::exception<rd::Cancelled> cancelled(m, "Cancelled", error.ptr());
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const rd::Cancelled& e) {
      cancelled(e.what());
    } catch (const rd::Error& e) {
      error(e.what());
    }
  });

  py::class_<rd::Report>(m, "Report",
                         "A report opened once and rendered any number of times, with its parameters and data.")
      .def(py::init([](const std::string& path) { return rd::Report::Open(path); }), py::arg("path"))
      .def_static(
          "from_bytes",
          [](const py::bytes& bytes, const std::string& name) {
            return rd::Report::FromBytes(std::string(bytes), name);
          },
          py::arg("data"), py::arg("name") = "report")
      .def_property_readonly("name", &rd::Report::Name)
      .def_property_readonly(
          "parameters",
          [](const rd::Report& r) {
            py::list out;
            for (const rd::ParameterInfo& p : r.Parameters())
              out.append(py::dict(py::arg("name") = p.Name, py::arg("type") = p.Type, py::arg("default") = p.Default,
                                  py::arg("prompt") = p.Prompt));
            return out;
          },
          "The declared parameters: dicts of name, type, default and prompt.")
      .def(
          "set_parameter",
          [](rd::Report& r, const std::string& name, const py::object& value) {
            r.SetParameter(name, ToValue(value, "Parameter " + name));
          },
          py::arg("name"), py::arg("value"))
      .def(
          "set_parameters", [](rd::Report& r, const py::dict& values) { r.SetParameters(ToValues(values, "Parameter")); },
          py::arg("values"))
      .def("clear_parameters", &rd::Report::ClearParameters)
      .def("bind_alias", &rd::Report::BindAlias, py::arg("alias"))
      .def("bind_connection", &rd::Report::BindConnection, py::arg("connection"),
           "sqlite:/path/file.db or postgresql://user:password@host:port/database")
      .def(
          "bind_rows",
          [](rd::Report& r, const py::iterable& rows, const std::optional<py::dict>& schema) {
            std::optional<std::vector<rd::Column>> columns;
            if (schema) {
              columns.emplace();
              for (const auto& [name, type] : *schema)
                columns->push_back({py::str(name).cast<std::string>(), ToColumnType(py::str(type).cast<std::string>())});
            }
            std::vector<rd::Row> converted = ToRows(rows);
            const py::gil_scoped_release unlocked;
            r.BindRows(converted, columns);
          },
          py::arg("rows"), py::arg("schema") = py::none(),
          "Rows (dicts) in place of the report's dataset; schema: {name: 'integer'|'float'|'text'|...}.")
      .def("bind_row_file", &rd::Report::BindRowFile, py::arg("path"), "Rows from a .json or .csv file.")
      .def("bind_own_data", &rd::Report::BindOwnData)
      .def(
          "render",
          [](const rd::Report& r, const std::string& output, const py::object& progress, int fromPage, int toPage,
             int dpi, const std::string& title, const std::optional<int64_t>& pdfCreated) {
            TRunOptions run;
            MakeOptions(run, progress, fromPage, toPage, dpi, title, pdfCreated);
            return Count(Run(run, [&] { return r.Render(output, run.Options); }));
          },
          py::arg("output"), py::kw_only(), py::arg("progress") = py::none(), py::arg("from_page") = 0,
          py::arg("to_page") = 0, py::arg("dpi") = 0, py::arg("title") = "", py::arg("pdf_created") = py::none(),
          "Renders into a file by its extension; returns the pages printed (CSV, XLSX: the rows).")
      .def(
          "render_bytes",
          [](const rd::Report& r, const std::string& format, const py::object& progress, int fromPage, int toPage,
             int dpi, const std::string& title, const std::optional<int64_t>& pdfCreated) {
            TRunOptions run;
            MakeOptions(run, progress, fromPage, toPage, dpi, title, pdfCreated);
            const rd::Format f = ToFormat(format);
            const std::string bytes = Run(run, [&] { return r.RenderToBytes(f, run.Options); });
            return py::bytes(bytes);
          },
          py::arg("format"), py::kw_only(), py::arg("progress") = py::none(), py::arg("from_page") = 0,
          py::arg("to_page") = 0, py::arg("dpi") = 0, py::arg("title") = "", py::arg("pdf_created") = py::none(),
          "Renders into bytes: format is pdf, qrp, png (one page), csv or xlsx.");

  m.def(
      "render",
      [](const std::string& report, const std::string& output, const std::optional<py::dict>& params,
         const std::optional<py::iterable>& rows, const std::optional<std::string>& data, const py::object& progress,
         const std::optional<int64_t>& pdfCreated) {
        rd::Report r = rd::Report::Open(report);
        if (params) r.SetParameters(ToValues(*params, "Parameter"));
        if (rows && data) throw rd::Error("rows and data exclude each other");
        if (rows) r.BindRows(ToRows(*rows));
        if (data) r.BindRowFile(*data);
        TRunOptions run;
        MakeOptions(run, progress, 0, 0, 0, "", pdfCreated);
        return Count(Run(run, [&] { return r.Render(output, run.Options); }));
      },
      py::arg("report"), py::arg("output"), py::arg("params") = py::none(), py::arg("rows") = py::none(),
      py::kw_only(), py::arg("data") = py::none(), py::arg("progress") = py::none(),
      py::arg("pdf_created") = py::none(),
      "Renders a .rpt file into output (by its extension) with parameter values and, when given, rows "
      "(a list of dicts) or a .json/.csv file (data) in place of its dataset. Returns the pages printed "
      "(CSV, XLSX: the rows).");
}
