#pragma once
// File > Export Structure: the text file's name asked for, the export written on the worker, a
// failure told.

#include <string>

class QWidget;
class TAVIReader;
class TBackgroundWork;

// Writes the whole structure of the loaded file to a text file the user names.
void ExportStructure(QWidget* window, TBackgroundWork& work, const std::string& loaded, const TAVIReader& reader);

// The save dialog's filter, in the toolkit's form.
inline constexpr const char* ExportDialogFilter = "Text File (*.txt)|*.txt|All Files (*.*)|*.*";
