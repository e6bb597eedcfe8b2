#pragma once
#include "support/WaitFor.h"
