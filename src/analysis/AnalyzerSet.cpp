#include "analysis/AnalyzerSet.h"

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
    // Each is appended here with std::make_shared<...>() as it joins the code base; none has
    // yet, so the list is empty.
    AnalyzerList list;
    list.reserve (16);
    return list;
}

} // namespace kst
