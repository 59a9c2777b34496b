#pragma once

// The reader lives in the library core, which the command-line tool shares.
#include "TandrelCore/Audio/WavReader.hpp"
