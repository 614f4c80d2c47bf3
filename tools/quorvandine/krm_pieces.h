// What --engine krm runs, and where each piece comes from. The tool runs only what
// it was given or installed with:
//   - Quorvandine.krm: --krm, else the one installed with this quorvandine
//     (PREFIX/share/quorvandine/win32 beside PREFIX/bin), or the one of the build
//     tree this executable was built in (its win32 build); both found from the
//     executable's real path, never from the working folder;
//   - KRM32.dll: beside the .krm (where the Windows loader takes it from);
//   - krm-host.exe: --krm-host, else installed or built as the .krm is;
//   - wine: on PATH (only its absolute entries).
// No script is run: the environment the Wine prefix needs is set here. A piece that
// is missing is ToolError(2) with a sentence that says which; one that someone else
// could have changed (trust.h: the piece or a folder on its way from /) is refused,
// naming the file or folder and why, never passed over for another.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_KRM_PIECES_H
#define QUORVANDINE_TOOLS_QUORVANDINE_KRM_PIECES_H

#include <string>
#include <vector>

namespace cli {

struct KrmPieces {
    std::string krm, krmHost;  // absolute paths
    std::string wine;          // absolute path of the wine on PATH
    std::string wineserver;    // beside it on PATH; empty when there is none
    std::string prefix;        // the tool's own Wine prefix (never ~/.wine)
};

// The folders this executable's own win32 pieces may be in, first first.
std::vector<std::string> OwnPieceFolders();

KrmPieces FindKrmPieces(const std::string& krm, const std::string& krmHost);

// The program of this name in PATH's absolute folders (a relative entry, or an
// empty one, would search the working folder); empty when there is none.
std::string OnPath(const std::string& program);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_KRM_PIECES_H
