#pragma once
// The JSON library as every part of synthlib includes it (one configuration for the whole
// library, so every translation unit sees the same picojson types).
#include <picojson.h>
