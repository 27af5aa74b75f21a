/*
 * Holds the gate and denoiser settings of the named levels in a constant table and finds a row by
 * exact name. The pointers and references handed out stay valid for the whole run.
 */
#include "host/mic/preset_mic.h"

#include <array>
#include <utility>

namespace processador_mic {
namespace {

using std::string_view_literals::operator""sv;

constexpr std::array<std::pair<std::string_view, PresetMic>, 6> kTabela{{
    {"padrao"sv, {0, 0, 0, 3, 180, 400, 20, false, false, true, 0.005f, 30}},
    {"isolamento"sv, {0, 0, 0, 3, 180, 420, 15, true, false, true, 0.004f, 25}},
    {"leve"sv, {2.0f, 0.004f, 0.15f, 5, 400, 300, 15, false, false, false, 0, 0}},
    {"medio"sv, {3.2f, 0.0063f, 0, 5, 300, 250, 25, false, false, false, 0, 0}},
    {"forte"sv, {5.0f, 0.0089f, 0, 4, 200, 200, 35, false, false, false, 0, 0}},
    {"avancado"sv, {5.0f, 0.0089f, 0, 4, 200, 200, 35, true, true, false, 0, 0}},
}};

}  // namespace

const PresetMic* presetDe(std::string_view nivel) {
  for (const auto& [nome, p] : kTabela)
    if (nome == nivel) return &p;
  return nullptr;
}

// Both fetch by position, so moving rows in the table changes what they return.
const PresetMic& presetPadraoVoz() { return kTabela[0].second; }
const PresetMic& presetForte() { return kTabela[4].second; }

}  // namespace processador_mic
