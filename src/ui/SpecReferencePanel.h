#pragma once

#include "ui/SheetPanel.h"

namespace kst::ui
{

/** The delivery reference sheet: loudness standards, delivery ceilings, streaming loudness
    targets and rules of thumb, as name, value and note rows in four sections. A sheet panel with
    fixed content; a row's `label` is the name, `text` the value and `note` the note. */
class SpecReferencePanel : public SheetPanel
{
public:
    SpecReferencePanel();
};

} // namespace kst::ui
