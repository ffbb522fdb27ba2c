// odsqlite-init: makes a new odsqlite store from a model description, empty
// or holding the instances of an instance description.
//
//   odsqlite-init MODEL_FILE STORE_FILE [--force] [--base-model FILE]
//                 [--instances FILE]
//
// The description is checked against the base model as the kernel reads it
// when the store is opened (default: the shipped base model).  Exit codes:
// 0 the store was made, 1 the description or the store failed (the message
// on standard error), 2 wrong arguments (usage on standard error).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "base_model_check.h"
#include "odsqlite_store.h"
#include "platform/dynlib.h"

namespace {

void usage(FILE *out)
{
    std::fputs(
        "usage: odsqlite-init MODEL_FILE STORE_FILE [--force] [--base-model FILE] [--instances FILE]\n"
        "Makes a new odsqlite store STORE_FILE holding the application model\n"
        "described in MODEL_FILE, empty or with the instances described in the\n"
        "--instances FILE.  An existing STORE_FILE is kept unless --force is given.\n"
        "The model is checked against the base model FILE (default: the shipped one).\n",
        out);
}

// The shipped base model: the installed one beside the program's folder,
// else the source tree's (the program run from the build tree).
std::string default_base_model()
{
    const std::string program = plat::program_file();
    const size_t slash = program.rfind('/');
    if (slash != std::string::npos) {
        const std::string installed = program.substr(0, slash + 1) + ODSQLITE_INSTALLED_BASE_MODEL;
        if (access(installed.c_str(), F_OK) == 0)
            return installed;
    }
    return ODSQLITE_SOURCE_BASE_MODEL;
}

// Whether the two names are one existing file.
bool same_file(const std::string &a, const std::string &b)
{
    struct stat first {
    }, second{};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// SIGINT or SIGTERM while the store is made: its temporary file goes, then
// the signal ends the program as it would have.
void stop(int signal_number)
{
    odsqlite::remove_unfinished_store();
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
}

void remove_store_on_stop()
{
    struct sigaction action {};
    action.sa_handler = stop;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    for (int signal_number : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        // A signal the caller made the program ignore stays ignored.
        if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> files;
    bool force = false;
    std::string base_model;
    std::string instances_file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force") == 0 || std::strcmp(argv[i], "-f") == 0) {
            force = true;
        } else if (std::strcmp(argv[i], "--base-model") == 0) {
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::fprintf(stderr, "odsqlite-init: --base-model needs a file\n");
                usage(stderr);
                return 2;
            }
            base_model = argv[++i];
        } else if (std::strcmp(argv[i], "--instances") == 0) {
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::fprintf(stderr, "odsqlite-init: --instances needs a file\n");
                usage(stderr);
                return 2;
            }
            instances_file = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "odsqlite-init: unknown option '%s'\n", argv[i]);
            usage(stderr);
            return 2;
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.size() != 2) {
        usage(stderr);
        return 2;
    }
    if (same_file(files[0], files[1])) {
        std::fprintf(stderr, "odsqlite-init: MODEL_FILE and STORE_FILE name the same file %s\n", files[0].c_str());
        return 2;
    }
    if (!force && access(files[1].c_str(), F_OK) == 0) {
        std::fprintf(stderr, "odsqlite-init: %s exists; give --force to replace it\n", files[1].c_str());
        return 1;
    }
    remove_store_on_stop();
    try {
        odsqlite::ModelDesc model = odsqlite::read_description_file(files[0]);
        odsqlite::check_against_base_model(model, base_model.empty() ? default_base_model() : base_model, files[0]);
        if (!instances_file.empty() && same_file(instances_file, files[1])) {
            std::fprintf(stderr, "odsqlite-init: --instances and STORE_FILE name the same file %s\n", files[1].c_str());
            return 2;
        }
        const odsqlite::InstancesDesc instances =
            instances_file.empty() ? odsqlite::InstancesDesc{} : odsqlite::read_instances_file(instances_file);
        odsqlite::write_store(model, files[1], force, instances);
        std::printf("odsqlite-init: %s made from %s (%zu elements, %zu enumerations", files[1].c_str(),
                    files[0].c_str(), model.elements.size(), model.enums.size());
        if (!instances_file.empty())
            std::printf(", %zu instances from %s", instances.rows.size(), instances_file.c_str());
        std::printf(")\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "odsqlite-init: %s\n", e.what());
        return 1;
    }
    return 0;
}
