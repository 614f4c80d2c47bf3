// The clips as given, checked before anything is opened or planned: two (or none,
// for the built-in ones), each a file that is there. Standard output can be an
// output; standard input is never a clip.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_INPUTS_H
#define QUORVANDINE_TOOLS_QUORVANDINE_INPUTS_H

#include <string>
#include <vector>

namespace cli {

// Throws ToolError(2), one line naming the clip, for "-", an empty name, a third
// clip or a missing second one, a clip that is not there or is a folder.
void CheckInputs(const std::vector<std::string>& clips);

// The name to hand libavformat for a clip: a file, never a protocol ("a:b.mp4" would
// read as protocol "a").
std::string FileUrl(const std::string& clip);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_INPUTS_H
