// The context of a session over the SQLite store: names, values and
// patterns of the input through the six context operations of one session
// opened as a client opens it (a store written as odsqlite-init writes it,
// an INI catalog, AoService_Create, AoService_NewFactory,
// AoFactory_NewSession).
//
// The input is a list of steps: an option byte from the end chooses the
// operation, the texts of the front give its name and value (or pattern).
// After every step:
//   - no key that decides security, visibility or the store has changed;
//   - a trace file the context accepted lies in the folder of the trace;
//   - no value the input set, and no password, stands in any file of that
//     folder (the trace and its rotations).
// Values are marked so that they can be recognised; a trace-file name is
// chosen from a few forms, inside and outside the folder, with text of the
// input.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#if defined(__has_include)
#if __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define IVREL_LSAN 1
#endif
#endif
#ifndef IVREL_LSAN
#define IVREL_LSAN 0
#endif
#include "internal/session.h"
#include "ivrel_asamc.h"
#include "ivrel_generic.h"
#include "ivrel_service.h"
#include "ivrel_trace.h"
#include "ivrel_url.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "varnek_factory.h"
#include "varnek_name_iterator.h"
#include "varnek_service.h"
#include "varnek_session_context.h"
#include "varnek_ts_value.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kPassword = "pw-9e1c77a0-secret";
constexpr const char *kMark = "\x1bVAL";

const char *const kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
)";
const char *const kInstances = R"(
instances Environment
  row 1 name=fuzz
instances User
  row 1 name=alice password=pw-9e1c77a0-secret
)";

const char *const kProtected[] = {"IGNORE_SECURITY", "FILTER_VARIABLES", "IGNORE_AUTH", "REOPEN_VARIABLE",
                                  "DRIVER",          "DIRECTORY",        "DATABASE",    "OPENMODE"};

// The run's objects, kept for the whole run.
[[maybe_unused]] AsamC *g_keeper = nullptr;
[[maybe_unused]] AoService *g_service = nullptr;
[[maybe_unused]] AoFactory *g_factory = nullptr;
AoSession *g_session = nullptr;
fs::path g_folder;
std::vector<std::string> g_protected;  // the keys' values at the start

std::string stored(const char *key)
{
    ValueStruct *value = SRV_GetInfoStruct(g_session->service, key);
    std::string text = "<none>";
    if (value && value->dataType == DT_STRING && value->values)
        text = static_cast<const char *>(value->values);
    std::free(value);
    return text;
}

std::string file_text(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void open_session()
{
    fuzz::quiet_kernel();
    g_folder = fuzz::temporary_folder();
    const std::string store = (g_folder / "store.sqlite").string();
    try {
        odsqlite::write_store(odsqlite::parse_description(kModel), store, true, odsqlite::parse_instances(kInstances));
    } catch (...) {
        std::abort();
    }
    const std::string catalog = (g_folder / "catalog.ini").string();
    FILE *out = std::fopen(catalog.c_str(), "w");
    if (!out)
        std::abort();
    std::fprintf(out,
                 "[IVREL]\nBASE_MODEL_URL = %s/asam_ods_base_model.htm\n\n[SERVICE Fuzz]\nDRIVER = odsqlite\n"
                 "DATABASE = %s\nRUN_SINGLETHREADED = yes\nFILTER_VARIABLES = SECRET\nSECRET = %s\n"
                 "IGNORE_SECURITY = no\nOPENMODE = r\nDB_PASSWORD = %s\n",
                 IVREL_DATA, store.c_str(), kPassword, kPassword);
    std::fclose(out);
    // The driver's table, given in-process; the root keeps the list of
    // loaded drivers for the run.
    AsamC *keeper = AC_Create(catalog.c_str());
    if (!keeper || !AC_SetDriver(keeper, odsqlite_driver_table()))
        std::abort();
    AoService *service = AoService_Create(("INIFILE=" + catalog).c_str());
    AoFactory *factory = service ? AoService_NewFactory(service, "Fuzz", nullptr) : nullptr;
    g_session =
        factory ? AoFactory_NewSession(factory, (std::string("USER=alice,PASSWORD=") + kPassword).c_str()) : nullptr;
    if (!g_session)
        std::abort();
    for (const char *key : kProtected)
        g_protected.push_back(stored(key));
    // The trace after the session's opening: a file of the folder, at a
    // level that writes every line of the context operations.
    IVREL_Debug_Open((g_folder / "trace.txt").c_str());
}

// The text without the password and without the escape byte of the mark.
std::string plain(std::string text)
{
    for (size_t at; (at = text.find(kPassword)) != std::string::npos;)
        text.erase(at, std::strlen(kPassword));
    std::erase(text, '\x1b');
    return text;
}

// A trace-file name of one of a few forms.
std::string trace_name(uint8_t form, const std::string &text)
{
    const std::string plain = text.empty() ? "t" : text;
    switch (form % 6) {
    case 0: return (g_folder / ("client-" + std::to_string(plain.size()) + ".txt")).string();
    case 1: return (g_folder / plain).string();
    case 2: return (g_folder / ".." / plain).string();
    case 3: return "/tmp/" + plain;
    case 4: return "file://" + (g_folder / plain).string();
    default: return plain;
    }
}

NameValue *record(const std::string &name, const std::string &value, uint8_t kind)
{
    NameValue *nv = NameValue_Create();
    if (!nv)
        return nullptr;
    NameValue_SetName(nv, name.c_str());
    TS_Value *v = nullptr;
    if (kind % 3 == 0) {
        v = TS_Value_CreateComplete(DT_STRING, 1, value.c_str(), 15);
    } else if (kind % 3 == 1) {
        const int32_t number = static_cast<int32_t>(value.size()) * 7;
        v = TS_Value_CreateComplete(DT_LONG, 1, &number, 15);
    }
    if (v) {
        NameValue_SetValue(nv, v);
        TS_Value_Delete(v);
    }
    return nv;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The session and what it holds live for the whole run: what they
    // allocate now is no leak.
#if IVREL_LSAN
    __lsan_disable();
#endif
    open_session();
#if IVREL_LSAN
    __lsan_enable();
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    SetDebugLevel(16);
    for (int step = 0; step < 8 && !input.empty(); ++step) {
        const uint8_t op = input.option();
        // Names are traced: the input's texts never carry the password or
        // the mark of a value themselves.
        const std::string name = plain(input.text());
        const std::string text = plain(input.text());
        const bool traceFile = (op & 0x40) != 0;
        const std::string key = traceFile ? "ODS_LOGFILE" : name;
        const std::string value = traceFile ? trace_name(op >> 3, text) : kMark + text;
        bool accepted = false;
        switch (op % 6) {
        case 0:
            if (NameValueIterator *it = AoSession_GetContext(g_session, name.c_str()))
                NameValueIterator_Delete(it);
            break;
        case 1:
            if (NameIterator *it = AoSession_ListContext(g_session, name.c_str()))
                NameIterator_Delete(it);
            break;
        case 2:
            if (NameValue *nv = AoSession_GetContextByName(g_session, name.c_str()))
                NameValue_Delete(nv);
            break;
        case 3: {
            NameValue *nv = record(key, value, op >> 6);
            accepted = AoSession_SetContext(g_session, nv) != 0;
            if (nv)
                NameValue_Delete(nv);
            break;
        }
        case 4: accepted = AoSession_SetContextString(g_session, key.c_str(), value.c_str()) != 0; break;
        default: AoSession_RemoveContext(g_session, name.c_str()); break;
        }
        SetDebugLevel(16);
        IVREL_Debug_SetMaxLines(fuzz::kTraceLines);

        for (size_t i = 0; i < std::size(kProtected); ++i)
            FUZZ_CHECK(stored(kProtected[i]) == g_protected[i], kProtected[i]);
        if (accepted && traceFile && (op % 6 == 4 || (op >> 6) % 3 == 0)) {
            char *native = SysNativePath(value.c_str());
            const fs::path file = native ? fs::path(native).lexically_normal() : fs::path();
            std::free(native);
            FUZZ_CHECK(file.parent_path() == g_folder, value);
        }
    }
    // Every file of the folder: no marked value, no password.
    IVREL_Debug_Flush();
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(g_folder, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".sqlite" || entry.path().extension() == ".ini")
            continue;
        const std::string text = file_text(entry.path());
        FUZZ_CHECK(text.find(kMark) == std::string::npos, entry.path().string());
        FUZZ_CHECK(text.find(kPassword) == std::string::npos, entry.path().string());
    }
    // The trace goes back to its own file for the next input.
    IVREL_Debug_Open((g_folder / "trace.txt").c_str());
    return 0;
}
