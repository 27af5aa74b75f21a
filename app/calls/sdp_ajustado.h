#pragma once
// Rewriting of a received session description before it is applied: the Opus format lines get
// voice settings (music settings in the shared-screen audio section) and the shared-screen video
// section a start bit rate. Pure text functions.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace sdp {

using Ajustes = QList<QPair<QString, QString>>;

// The voice, music and screen-video parameter sets, in the order they are applied.
const Ajustes& ajustesVoz();
const Ajustes& ajustesMusica();
const Ajustes& ajustesTelaVideo();

// `midMusica`/`midTela`: media ids of the sections carrying the user's shared-screen audio and
// video (nothing without such a sender). Line separators and a trailing empty line are kept.
QString comSdpAjustado(const QString& sdp, const std::optional<QString>& midMusica, const std::optional<QString>& midTela);
// A format-parameter list ("a=b; c") with `ajustes` applied: first position kept, last value kept,
// bare flags kept, joined with ";" and no spaces.
QString fmtpAjustado(const QString& parametros, const Ajustes& ajustes);
// The lines of one media section with every video codec's start bit rate set.
QStringList comStartBitrate(const QStringList& linhas);

}  // namespace sdp
