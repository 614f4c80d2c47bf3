// Loads the real Quorvandine.krm through the loader, as a host does, and
// checks what a host reads before the first frame: the exports by name and by
// ordinal (and that they clean up the stack as __cdecl), the EffInfo record
// byte by byte, the string table in language 1033 and the version resource.
//   descriptor_host PLUGIN.krm     exit code 0 when every check passes, else 1
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/descriptor/descriptor_check.h"
#include "tests/support/guarded_buffer.h"
#include "tests/win/support/host_checks.h"

namespace {

CheckCount g_checks;

void Check(bool ok, const std::string& what) {
    if (!g_checks.Count(ok)) std::printf("FAILED: %s\n", what.c_str());
}

std::string Hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%08lX", static_cast<unsigned long>(v));
    return s;
}

const WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Calls fn(arg) and reports whether the stack pointer came back where it was
// once the caller popped the argument, as a __cdecl export must leave it.
int32_t CallCdecl1(void* fn, void* arg, bool* balanced) {
    int32_t result;
    uint32_t drift;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %[arg]\n\t"
        "call *%[fn]\n\t"
        "addl $4, %%esp\n\t"
        "subl %%esp, %%esi\n\t"
        : "=a"(result), "=&S"(drift)
        : [fn] "r"(fn), [arg] "r"(arg)
        : "ecx", "edx", "memory", "cc");
    *balanced = drift == 0;
    return result;
}

int32_t CallCdecl3(void* fn, void* a, void* b, void* c, bool* balanced) {
    int32_t result;
    uint32_t drift;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %[c]\n\t"
        "pushl %[b]\n\t"
        "pushl %[a]\n\t"
        "call *%[fn]\n\t"
        "addl $12, %%esp\n\t"
        "subl %%esp, %%esi\n\t"
        : "=a"(result), "=&S"(drift)
        : [fn] "r"(fn), [a] "r"(a), [b] "r"(b), [c] "r"(c)
        : "ecx", "edx", "memory", "cc");
    *balanced = drift == 0;
    return result;
}

void CheckExports(HMODULE module, void** getEffInfo) {
    struct Entry {
        const char* name;
        WORD ordinal;
    };
    const Entry entries[] = {{"krDLLApplyEffect", 1}, {"krDLLGetEffInfo", 2}};
    for (const Entry& e : entries) {
        void* byName = ExportAddress(module, e.name);
        void* byOrdinal = ExportAddress(module, MAKEINTRESOURCEA(e.ordinal));
        Check(byName != nullptr, std::string("export ") + e.name + " by name");
        Check(byOrdinal == byName,
              std::string("ordinal ") + std::to_string(e.ordinal) + " is " + e.name);
    }
    Check(ExportAddress(module, MAKEINTRESOURCEA(3)) == nullptr, "no export at ordinal 3");
    Check(ExportAddress(module, "_krDLLGetEffInfo") == nullptr &&
              ExportAddress(module, "krDLLGetEffInfo@4") == nullptr,
          "no decorated export names");
    *getEffInfo = ExportAddress(module, "krDLLGetEffInfo");

    void* apply = ExportAddress(module, "krDLLApplyEffect");
    if (apply != nullptr) {
        bool balanced = false;
        const int32_t r = CallCdecl3(apply, nullptr, nullptr, nullptr, &balanced);
        Check(r == 1, "krDLLApplyEffect with a null context returns 1");
        Check(balanced, "krDLLApplyEffect leaves the arguments to the caller (__cdecl)");
    }
}

void CheckRecord(void* getEffInfo) {
    GuardedBuffer record(kRecordBytes);
    std::memset(record.data(), kHostFill, record.size());
    bool balanced = false;
    Check(CallCdecl1(getEffInfo, record.data(), &balanced) == 1, "krDLLGetEffInfo returns 1");
    Check(balanced, "krDLLGetEffInfo leaves the argument to the caller (__cdecl)");
    const std::vector<std::string> problems = CheckDescriptor(record.data(), record.size());
    for (const std::string& p : problems) std::printf("  %s\n", p.c_str());
    Check(problems.empty(), "the record holds the texts, the words and the host's own bytes");

    const std::vector<uint8_t> first(record.data(), record.data() + record.size());
    Check(CallCdecl1(getEffInfo, record.data(), &balanced) == 1, "second call returns 1");
    Check(std::vector<uint8_t>(record.data(), record.data() + record.size()) == first,
          "a second call writes the same bytes");

    Check(CallCdecl1(getEffInfo, nullptr, &balanced) == 1, "null record returns 1");
}

struct OurString {
    UINT id;
    const char* text;
};
const OurString kOurStrings[] = {
    {101, "Quorvandine"},
    {102, "Stretch"},
    {103, "Vb grows into the frame in a rectangle that starts from the center."},
};

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD lang, LONG_PTR out) {
    reinterpret_cast<std::vector<WORD>*>(out)->push_back(lang);
    return TRUE;
}

// Block 7 of the string table holds IDs 96 to 111: sixteen counted UTF-16
// strings, of which only 101 to 103 are ours, all in language 1033 only.
void CheckStringTable(HMODULE module) {
    const LPCSTR block = MAKEINTRESOURCEA(101 / 16 + 1);
    // FindResourceEx falls back to another language, so the languages are listed.
    std::vector<WORD> languages;
    EnumResourceLanguagesA(module, RT_STRING, block, CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    Check(languages == std::vector<WORD>{kEnglishUs},
          "string block 7 exists in language 1033 only");

    HRSRC res = FindResourceExA(module, RT_STRING, block, kEnglishUs);
    Check(res != nullptr, "FindResourceEx finds string block 7 in language 1033");
    if (res != nullptr) {
        const WORD* p = static_cast<const WORD*>(LockResource(LoadResource(module, res)));
        const WORD* end = p + SizeofResource(module, res) / 2;
        for (UINT id = 96; id < 112; ++id) {
            std::string text;
            if (p < end) {
                const WORD n = *p++;
                for (WORD i = 0; i < n && p < end; ++i) text += static_cast<char>(*p++);
            }
            std::string want;
            for (const OurString& o : kOurStrings) {
                if (o.id == id) want = o.text;
            }
            Check(text == want, "string " + std::to_string(id) + " is \"" + want + "\"");
        }
    }

    for (const OurString& o : kOurStrings) {
        char buffer[160];
        const int n = LoadStringA(module, o.id, buffer, sizeof buffer);
        Check(n == static_cast<int>(std::strlen(o.text)) && std::strcmp(buffer, o.text) == 0,
              "LoadStringA " + std::to_string(o.id));
    }
}

void CheckVersion(HMODULE module, const char* path) {
    // FindResourceEx falls back to another language, so the languages are listed.
    std::vector<WORD> languages;
    EnumResourceLanguagesA(module, RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO), CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    Check(languages == std::vector<WORD>{kEnglishUs}, "version resource 1 in language 1033 only");
    Check(FindResourceExA(module, RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO), kEnglishUs) !=
              nullptr,
          "FindResourceEx finds version resource 1 in language 1033");

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    Check(size > 0, "GetFileVersionInfoSizeA");
    if (size == 0) return;
    std::vector<uint8_t> info(size);
    Check(GetFileVersionInfoA(path, 0, size, info.data()) != 0, "GetFileVersionInfoA");

    void* value = nullptr;
    UINT length = 0;
    char root[] = "\\";
    if (VerQueryValueA(info.data(), root, &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const VS_FIXEDFILEINFO* f = static_cast<const VS_FIXEDFILEINFO*>(value);
        struct Field {
            const char* name;
            DWORD got;
            DWORD want;
        };
        const Field fields[] = {
            {"signature", f->dwSignature, 0xFEEF04BDu},
            {"structure version", f->dwStrucVersion, 0x00010000u},
            {"file version high", f->dwFileVersionMS, 0x00020000u},
            {"file version low", f->dwFileVersionLS, 0},
            {"product version high", f->dwProductVersionMS, 0x00020000u},
            {"product version low", f->dwProductVersionLS, 0},
            {"flags mask", f->dwFileFlagsMask, 0x3F},
            {"flags", f->dwFileFlags, 0},
            {"operating system", f->dwFileOS, 0x00010001u},
            {"file type", f->dwFileType, VFT_DLL},
            {"file subtype", f->dwFileSubtype, 0},
            {"file date high", f->dwFileDateMS, 0},
            {"file date low", f->dwFileDateLS, 0},
        };
        for (const Field& x : fields) {
            Check(x.got == x.want, std::string("fixed part: ") + x.name + " " + Hex(x.got) +
                                       ", expected " + Hex(x.want));
        }
    } else {
        Check(false, "VerQueryValueA \\ gives the fixed part");
    }

    struct Entry {
        const char* key;
        const char* text;
    };
    const Entry entries[] = {
        {"CompanyName", "Quorvandine Project"},
        {"FileDescription", "effect plug-in DLL"},
        {"FileVersion", "2.0"},
        {"InternalName", "Quorvandine"},
        {"OriginalFilename", "QUORVANDINE.KRM"},
        {"ProductName", "Quorvandine"},
        {"ProductVersion", "2.0"},
    };
    for (const Entry& e : entries) {
        std::string query = std::string("\\StringFileInfo\\040904E4\\") + e.key;
        std::vector<char> q(query.begin(), query.end());
        q.push_back('\0');
        value = nullptr;
        length = 0;
        const bool found = VerQueryValueA(info.data(), q.data(), &value, &length) != 0;
        const bool same =
            found && value != nullptr && std::strcmp(static_cast<const char*>(value), e.text) == 0;
        Check(same, std::string(e.key) + " is \"" + e.text + "\"");
    }

    char translation[] = "\\VarFileInfo\\Translation";
    value = nullptr;
    length = 0;
    if (VerQueryValueA(info.data(), translation, &value, &length) && length == 4) {
        const WORD* t = static_cast<const WORD*>(value);
        Check(t[0] == 0x0409 && t[1] == 1252, "translation 0x0409 / 1252");
    } else {
        Check(false, "VarFileInfo\\Translation holds one pair");
    }
}

}  // namespace

int main(int argc, char** argv) {
    HMODULE module = LoadPlugin(argc, argv, "usage: descriptor_host PLUGIN.krm");
    if (module == nullptr) return 1;
    void* getEffInfo = nullptr;
    CheckExports(module, &getEffInfo);
    if (getEffInfo != nullptr) CheckRecord(getEffInfo);
    CheckStringTable(module);
    CheckVersion(module, argv[1]);
    FreeLibrary(module);

    return g_checks.Finish();
}
