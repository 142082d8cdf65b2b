// Compiles the precompiled header that the JUCE test programs share; it has no code of its own.
