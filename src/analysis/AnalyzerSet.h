#pragma once

#include "analysis/IAnalyzer.h"

#include <memory>
#include <vector>

namespace kst
{

/** An ordered list of analyzers; the order is the order in which the pass visits them. */
using AnalyzerList = std::vector<std::shared_ptr<IAnalyzer>>;

/** The standard set of analyzers that every analysis job runs. */
struct AnalyzerSet
{
    /** A new list of newly created analyzers, each in its default state, in the standard order.
        Every call builds new objects, so two jobs never share an analyzer. */
    static AnalyzerList standard();
};

} // namespace kst
