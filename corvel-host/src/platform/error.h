// The engine's error value is the one both programs share.
#pragma once

#include "common/error.h"
