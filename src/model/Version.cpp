/*
 * Returns the version as text with static storage duration.
 */
#include "model/Version.h"

namespace kst
{

const char* versionString() noexcept
{
    return "0.4.6";
}

} // namespace kst
