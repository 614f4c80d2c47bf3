/*
 * Loads a plug-in, looks up its exports, prints the final tally and redirects single entries of a
 * loaded module's import table. Both patch functions hand a matching rule to PatchThunk, which
 * walks the PE headers in memory and swaps one address. Calls the module makes through that entry
 * afterwards reach the replacement, so a patch has to be in place before the call it should catch.
 * The returned address is what a replacement needs to forward to the real function.
 */
#include "tests/win/support/host_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

HMODULE LoadPlugin(int argc, char** argv, const char* usage) {
    if (argc < 2) {
        std::fprintf(stderr, "%s\n", usage);
        return nullptr;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "%s: cannot load (error %lu)\n", argv[1], GetLastError());
    }
    return module;
}

void* ExportAddress(HMODULE module, LPCSTR name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

void* RequireExport(HMODULE module, const char* path, const char* name) {
    void* address = ExportAddress(module, name);
    if (address == nullptr) std::fprintf(stderr, "%s: no export %s\n", path, name);
    return address;
}

int FinishRun(int passed, int failed) {
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

namespace {

// The import thunk of dll that `wanted` picks (given the thunk's by-name
// entry, or null for an import by ordinal, and its ordinal), repointed at
// `replacement`; the address it held, or null.
template <typename Match>
void* PatchThunk(HMODULE module, const char* dll, Match wanted, void* replacement) {
    // A loaded module's handle is its base address, and the offsets in its headers count from
    // there.
    uint8_t* base = reinterpret_cast<uint8_t*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return nullptr;
    for (const IMAGE_IMPORT_DESCRIPTOR* imp =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         imp->Name != 0; ++imp) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + imp->Name), dll) != 0) continue;
        // Once the loader has bound the imports, FirstThunk holds addresses, so names and ordinals
        // can only be read from OriginalFirstThunk.
        if (imp->OriginalFirstThunk == 0) continue;
        const IMAGE_THUNK_DATA* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        IMAGE_THUNK_DATA* iat = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        // The two tables run in parallel: the third name entry describes the third address slot,
        // so both pointers must advance together.
        for (; names->u1.AddressOfData != 0; ++names, ++iat) {
            // The top bit marks an import by ordinal: in a 32-bit module 0x80000011 means ordinal
            // 17, not an offset to a name.
            const bool byOrdinal = IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal);
            const IMAGE_IMPORT_BY_NAME* byName =
                byOrdinal
                    ? nullptr
                    : reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            const WORD ordinal =
                byOrdinal ? static_cast<WORD>(IMAGE_ORDINAL(names->u1.Ordinal)) : 0;
            if (!wanted(byName, ordinal)) continue;
            DWORD old;
            // The page holding the table may be read-only, and writing without this would fault.
            if (!VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, PAGE_READWRITE, &old)) {
                return nullptr;
            }
            void* original = reinterpret_cast<void*>(iat->u1.Function);
            iat->u1.Function = reinterpret_cast<uintptr_t>(replacement);
            VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, old, &old);
            return original;
        }
    }
    return nullptr;
}

}  // namespace

void* PatchImport(HMODULE module, const char* dll, const char* name, void* replacement) {
    return PatchThunk(
        module, dll,
        [name](const IMAGE_IMPORT_BY_NAME* byName, WORD) {
            // The null test must come first, since imports by ordinal have no name to compare.
            return byName != nullptr &&
                   std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0;
        },
        replacement);
}

void* PatchImportByOrdinal(HMODULE module, const char* dll, WORD ordinal, void* replacement) {
    return PatchThunk(
        module, dll,
        [ordinal](const IMAGE_IMPORT_BY_NAME* byName, WORD o) {
            return byName == nullptr && o == ordinal;
        },
        replacement);
}
