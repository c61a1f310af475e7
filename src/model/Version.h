#pragma once

namespace kst
{

/** Version of the application and of its analysis engine, written into every history row. */
const char* versionString() noexcept;

} // namespace kst
