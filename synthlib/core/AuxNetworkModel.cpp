/*
 * Builds an auxiliary network model from a blob and exposes it through a C create and destroy
 * pair. Loading parses the document first, then fills the settings, analysis records and range
 * pairs, and loads the network weights last into the model's own arena. The loader reports failure
 * by throwing, which the create function turns into a null result.
 */
#include "synthlib/core/AuxNetworkModel.h"

#include <memory>

#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/ModelKeys.h"

AuxNetworkModel::~AuxNetworkModel()
{
    Dorn::ArenaRelease (arena);
}

namespace Dorn
{
AuxNetworkModel* AuxNetworkModelLoad (const void* blob, int64_t length)
{
    using namespace modelkeys;
    // Held by a unique_ptr until release() at the end, so a throw from a later step destroys the
    // half-filled model and releases its arena.
    auto model = std::make_unique<AuxNetworkModel>();
    ArenaReserveForLoad (model->arena);

    const picojson::value document = ModelDocumentLoad (blob, length);
    const ModelObject root (document.get<picojson::object>(), "auxiliary model");

    const ModelObject settings = root.requireObject (kSigSection);
    model->firstSetting = settings.requireFloat (kAuxPitchLow);
    model->secondSetting = settings.requireFloat (kAuxPitchHigh);

    // An array of analysis objects, else the single analysis object.
    const picojson::value* list = root.find (kAuxAnalysisList);
    // An entry that is present but not an array also takes the single-object branch.
    if (list != nullptr && list->is<picojson::array>())
    {
        for (const picojson::value& element : list->get<picojson::array>())
        {
            model->analysisSettings.emplace_back();
            ParseAnalysisConfig (model->analysisSettings.back(), element.get<picojson::object>());
        }
    }
    else
    {
        model->analysisSettings.emplace_back();
        ParseAnalysisConfig (model->analysisSettings.back(), root.requireObject (kAuxAnalysis).members());
    }

    model->tensorPairs = ReadTensorPairList (root, kAuxBandRanges);

    LoadNetworkWeights (model->network, root.requireObject (kAuxNetwork).members(), model->arena, 0);
    ArenaShrinkToFit (model->arena);
    return model.release();
}
}   // namespace Dorn

extern "C" AuxNetworkModel* AuxNetworkModelCreate (const void* blob, int32_t length)
{
    // Exceptions must not cross the C interface.
    try
    {
        return Dorn::AuxNetworkModelLoad (blob, length);
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" void AuxNetworkModelDestroy (AuxNetworkModel* model)
{
    delete model;
}
