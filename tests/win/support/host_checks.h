// What every Windows test host does around its own checks: load the plug-in
// named on its command line through the loader, find its exports, count the
// checks, and end with the line "N passed, M failed" and an exit code of 0
// or 1 (a Windows exit code is taken modulo 256, so never a count).
#ifndef QUORVANDINE_TESTS_WIN_SUPPORT_HOST_CHECKS_H
#define QUORVANDINE_TESTS_WIN_SUPPORT_HOST_CHECKS_H

#include <windows.h>

// Loads argv[1]. Prints `usage` when there is no argument, or a one-line
// error naming the file when the loader refuses it; null then.
HMODULE LoadPlugin(int argc, char** argv, const char* usage);

// The module's export `name` (a name or MAKEINTRESOURCE ordinal), null when
// there is none.
void* ExportAddress(HMODULE module, LPCSTR name);

// The module's export `name`; when there is none, prints "PATH: no export
// NAME" and gives null. RequireFunction gives it as a function of type Fn.
void* RequireExport(HMODULE module, const char* path, const char* name);
template <typename Fn>
Fn RequireFunction(HMODULE module, const char* path, const char* name) {
    return reinterpret_cast<Fn>(RequireExport(module, path, name));
}

// LoadPlugin, then the plug-in's krDLLApplyEffect as a function of type Fn;
// null (the error printed) when either fails. `module` gets the module.
template <typename Fn>
Fn LoadApplyEffect(int argc, char** argv, const char* usage, HMODULE* module) {
    *module = LoadPlugin(argc, argv, usage);
    if (*module == nullptr) return nullptr;
    return RequireFunction<Fn>(*module, argv[1], "krDLLApplyEffect");
}

// Points the module's import of dll!name (an import by name), or of the
// dll's export `ordinal` (an import by ordinal), at `replacement`, so a test
// host can watch or steer what the plug-in calls. Returns the address the
// import held, or null when the module has no such import.
void* PatchImport(HMODULE module, const char* dll, const char* name, void* replacement);
void* PatchImportByOrdinal(HMODULE module, const char* dll, WORD ordinal, void* replacement);

// Prints "N passed, M failed"; the exit code, 0 when nothing failed, else 1.
int FinishRun(int passed, int failed);

// Counts checks that pass and fail.
class CheckCount {
  public:
    // Counts one check and gives back `ok`, so the caller can say what failed.
    bool Count(bool ok) {
        if (ok) {
            ++passed_;
        } else {
            ++failed_;
        }
        return ok;
    }
    int failed() const { return failed_; }
    int Finish() const { return FinishRun(passed_, failed_); }

  private:
    int passed_ = 0;
    int failed_ = 0;
};

#endif  // QUORVANDINE_TESTS_WIN_SUPPORT_HOST_CHECKS_H
