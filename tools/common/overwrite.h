// -y and -n: what the tools do with an output that exists.
#ifndef QUORVANDINE_TOOLS_COMMON_OVERWRITE_H
#define QUORVANDINE_TOOLS_COMMON_OVERWRITE_H

namespace tool {

// No flag, -y, -n.
enum class Overwrite { kRefuse, kYes, kNever };

}  // namespace tool

#endif  // QUORVANDINE_TOOLS_COMMON_OVERWRITE_H
