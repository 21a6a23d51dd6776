#pragma once
// The save options kept in the application settings, section "Форматы файлов\TGA".

#include "TargaWriter.h"

class Ckor_Attributes;

// Colour map, compression and colour-map size from the settings; a missing key is created
// with its default first. The depth is not stored and stays as given.
void TgaLoadSettings(Ckor_Attributes* settings, TGA_SAVE_OPTIONS* options);
void TgaStoreSettings(Ckor_Attributes* settings, const TGA_SAVE_OPTIONS& options);
