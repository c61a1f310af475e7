#include "analysis/AnalyzerSet.h"

#include "analysis/analyzers/ArtifactAnalyzer.h"
#include "analysis/analyzers/BitDepthAnalyzer.h"
#include "analysis/analyzers/ClippingAnalyzer.h"
#include "analysis/analyzers/CorrelationAnalyzer.h"
#include "analysis/analyzers/DcAnalyzer.h"
#include "analysis/analyzers/DynamicsAnalyzer.h"
#include "analysis/analyzers/HumAnalyzer.h"
#include "analysis/analyzers/KeyAnalyzer.h"
#include "analysis/analyzers/LoudnessAnalyzer.h"
#include "analysis/analyzers/NoiseFloorAnalyzer.h"
#include "analysis/analyzers/OverviewAnalyzer.h"
#include "analysis/analyzers/PeakAnalyzer.h"
#include "analysis/analyzers/RmsAnalyzer.h"
#include "analysis/analyzers/SilenceAnalyzer.h"
#include "analysis/analyzers/SpectrumForensics.h"
#include "analysis/analyzers/TempoAnalyzer.h"

namespace kst
{

AnalyzerList AnalyzerSet::standard()
{
    // The standard order, which is also the order of the measurements in a record:
    //   1 PeakAnalyzer        "peak"
    //   2 RmsAnalyzer         "rms"
    //   3 DcAnalyzer          "dc"
    //   4 LoudnessAnalyzer    "loudness"
    //   5 ClippingAnalyzer    "clipping"
    //   6 DynamicsAnalyzer    "dynamics"
    //   7 CorrelationAnalyzer "correlation"
    //   8 SilenceAnalyzer     "silence"
    //   9 OverviewAnalyzer    "overview"
    //  10 BitDepthAnalyzer    "bitdepth"
    //  11 SpectrumForensics   "spectrum"
    //  12 ArtifactAnalyzer    "artifacts"
    //  13 HumAnalyzer         "hum"
    //  14 NoiseFloorAnalyzer  "noisefloor"
    //  15 TempoAnalyzer       "tempo"
    //  16 KeyAnalyzer         "key"
    AnalyzerList list;
    list.reserve (16);
    list.push_back (std::make_shared<PeakAnalyzer>());
    list.push_back (std::make_shared<RmsAnalyzer>());
    list.push_back (std::make_shared<DcAnalyzer>());
    list.push_back (std::make_shared<LoudnessAnalyzer>());
    list.push_back (std::make_shared<ClippingAnalyzer>());
    list.push_back (std::make_shared<DynamicsAnalyzer>());
    list.push_back (std::make_shared<CorrelationAnalyzer>());
    list.push_back (std::make_shared<SilenceAnalyzer>());
    list.push_back (std::make_shared<OverviewAnalyzer>());
    list.push_back (std::make_shared<BitDepthAnalyzer>());
    list.push_back (std::make_shared<SpectrumForensics>());
    list.push_back (std::make_shared<ArtifactAnalyzer>());
    list.push_back (std::make_shared<HumAnalyzer>());
    list.push_back (std::make_shared<NoiseFloorAnalyzer>());
    list.push_back (std::make_shared<TempoAnalyzer>());
    list.push_back (std::make_shared<KeyAnalyzer>());
    return list;
}

} // namespace kst
