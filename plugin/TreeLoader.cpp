/*
 * Loads the whole chunk tree from a stream through the model's parser, handing it the stop flag
 * and the progress callback in its load control.
 */
#include "plugin/TreeLoader.h"

bool TTreeLoader::Load(TFileStream& stream, TAVICommonChunk& root, const TReportFunction& report) {
    root.SetReportFunction(report);
    TLoadControl control;
    control.Stop = &FStop;
    control.Reached = FReached;
    root.LoadChunk(&stream, &control);
    return !control.Stopped();
}
