#pragma once

#include "support/TestHome.h"
