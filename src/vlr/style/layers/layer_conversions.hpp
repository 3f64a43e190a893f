#pragma once

// The converters a layer type's translation unit needs to set its properties by name.
#include <vlr/style/conversion/color_ramp_value.hpp>
#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/property_value.hpp>
#include <vlr/style/conversion/transition_options.hpp>
