#pragma once
// What other modules may use of the scenario model.
#include "spec/catalogue.hpp"
#include "spec/households.hpp"
#include "spec/param_bounds.hpp"
#include "spec/params.hpp"
#include "spec/scenario.hpp"
