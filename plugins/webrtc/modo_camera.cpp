/*
 * Scores each raw or JPEG structure in a camera's caps against the requested size and rate and
 * keeps the lowest score. For each structure, maisPerto picks the width and height and taxa the
 * frame rate, out of the values, ranges or lists offered. The result is one fixed size, with a
 * rate when one is stated, that caps() writes as a filter string; without a usable structure it
 * stays invalid.
 */
#include "plugins/webrtc/modo_camera.h"

#include <QList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace webrtc::detalhe {

namespace {

// The offered integer (a number, a range with its step, or a list of either) nearest to `alvo`.
std::optional<int> maisPerto(const GValue* v, int alvo) {
  if (!v) return std::nullopt;
  if (G_VALUE_HOLDS_INT(v)) return g_value_get_int(v);
  if (GST_VALUE_HOLDS_INT_RANGE(v)) {
    const int min = gst_value_get_int_range_min(v);
    const int max = gst_value_get_int_range_max(v);
    // Only min plus whole steps can be used. For 160 to 1920 by 16 and a target of 1000, 992 and
    // 1008 are equally near, and the tie goes to the lower, 992.
    const int passo = qMax(1, gst_value_get_int_range_step(v));
    const int n = std::clamp(alvo, min, max);
    const int abaixo = min + (n - min) / passo * passo;
    return abaixo + passo <= max && n - abaixo > abaixo + passo - n ? abaixo + passo : abaixo;
  }
  if (GST_VALUE_HOLDS_LIST(v)) {
    std::optional<int> melhor;
    for (guint i = 0; i < gst_value_list_get_size(v); ++i)
      if (const auto c = maisPerto(gst_value_list_get_value(v, i), alvo);
          c && (!melhor || std::abs(*c - alvo) < std::abs(*melhor - alvo)))
        melhor = c;
    return melhor;
  }
  return std::nullopt;
}

struct Fracao {
  int n = 0;
  int d = 1;
  double valor() const { return d > 0 ? double(n) / d : 0.0; }
};

void fracoes(const GValue* v, int alvo, QList<Fracao>& r) {
  if (!v) return;
  if (GST_VALUE_HOLDS_FRACTION(v)) {
    r << Fracao{gst_value_get_fraction_numerator(v), gst_value_get_fraction_denominator(v)};
  } else if (GST_VALUE_HOLDS_FRACTION_RANGE(v)) {
    const GValue* min = gst_value_get_fraction_range_min(v);
    const GValue* max = gst_value_get_fraction_range_max(v);
    const Fracao a{gst_value_get_fraction_numerator(min), gst_value_get_fraction_denominator(min)};
    const Fracao b{gst_value_get_fraction_numerator(max), gst_value_get_fraction_denominator(max)};
    // A range gives one candidate: 5/1 to 30/1 yields 15/1 for a target of 15, 30/1 for 60 and 5/1
    // for 3.
    if (b.valor() < alvo) r << b;
    else if (a.valor() > alvo) r << a;
    else r << Fracao{alvo, 1};
  } else if (GST_VALUE_HOLDS_LIST(v)) {
    for (guint i = 0; i < gst_value_list_get_size(v); ++i) fracoes(gst_value_list_get_value(v, i), alvo, r);
  }
}

// The least rate reaching `alvo`, else the highest; 0/1 when none is stated.
Fracao taxa(const GValue* v, int alvo) {
  QList<Fracao> todas;
  fracoes(v, alvo, todas);
  std::optional<Fracao> acima, maior;
  for (const Fracao& f : todas) {
    // Rates of zero are skipped. Of 15, 30 and 60, a target of 24 takes 30 and a target of 90
    // takes 60.
    if (f.valor() <= 0) continue;
    if (f.valor() >= alvo && (!acima || f.valor() < acima->valor())) acima = f;
    if (!maior || f.valor() > maior->valor()) maior = f;
  }
  return acima ? *acima : maior ? *maior : Fracao{0, 1};
}

// Relative, from 0 to below 1 for positive values: 640 against 1280 gives 0.5. Callers must rule
// out both being zero.
double distancia(double real, double ideal) { return std::abs(real - ideal) / qMax(real, ideal); }

bool memoriaDeSistema(const GstCapsFeatures* f) {
  return !f || gst_caps_features_is_any(f) || gst_caps_features_contains(f, GST_CAPS_FEATURE_MEMORY_SYSTEM_MEMORY);
}

}  // namespace

QString ModoDeCamera::caps() const {
  QString c = jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("video/x-raw");
  if (!jpeg && !formato.isEmpty()) c += QStringLiteral(",format=") + formato;
  c += QStringLiteral(",width=%1,height=%2").arg(largura).arg(altura);
  if (quadrosN > 0) c += QStringLiteral(",framerate=%1/%2").arg(quadrosN).arg(quadrosD);
  return c;
}

ModoDeCamera escolherModo(const GstCaps* oferta, int largura, int altura, int quadros) {
  ModoDeCamera melhor;
  double menor = 0;
  if (!oferta || gst_caps_is_any(oferta)) return melhor;
  for (guint i = 0; i < gst_caps_get_size(oferta); ++i) {
    const GstStructure* s = gst_caps_get_structure(oferta, i);
    const bool jpeg = gst_structure_has_name(s, "image/jpeg");
    if (!(jpeg || gst_structure_has_name(s, "video/x-raw")) || !memoriaDeSistema(gst_caps_get_features(oferta, i)))
      continue;
    const auto w = maisPerto(gst_structure_get_value(s, "width"), largura);
    const auto h = maisPerto(gst_structure_get_value(s, "height"), altura);
    if (!w || !h || *w <= 0 || *h <= 0) continue;
    const Fracao f = taxa(gst_structure_get_value(s, "framerate"), quadros);
    // For 1280x720 at 30, raw at 10 fps scores 20/30, about 0.67, while JPEG at 30 scores 0 and
    // wins. An unstated rate costs nothing.
    const double d = distancia(*w, largura) + distancia(*h, altura) +
                     (f.valor() > 0 && f.valor() < quadros ? (quadros - f.valor()) / quadros : 0.0);
    constexpr double empate = 1e-9;
    // Scores within 1e-9 are a tie: there raw replaces JPEG, and otherwise the earlier mode stays.
    if (melhor.valido() && (d > menor + empate || (d > menor - empate && (jpeg || !melhor.jpeg)))) continue;
    // A list of formats is not a string, so it leaves formato empty and the choice to negotiation.
    const GValue* formato = jpeg ? nullptr : gst_structure_get_value(s, "format");
    melhor = {jpeg, formato && G_VALUE_HOLDS_STRING(formato) ? QString::fromUtf8(g_value_get_string(formato)) : QString(),
              *w, *h, f.n, f.d};
    menor = d;
  }
  return melhor;
}

}  // namespace webrtc::detalhe
