#pragma once
// The presence dot and its colours.
#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

// "online" → acento, "ausente", "ocupado", anything else the offline colour.
QColor corStatus(const QString& status);
// corStatus composited over `fundo` by hand, so the dot is opaque even where the offline colour
// is translucent.
QColor corStatusSobre(const QString& status, const QColor& fundo);

namespace pontos {
// The dot in `caixa`: a disc (`simples`), or a disc inside a ring of `fundo` of width `anel`.
void pintar(QPainter& p, const QRectF& caixa, const QString& status, const QColor& fundo, qreal anel);
}  // namespace pontos

class PontoStatus : public QWidget {
  Q_OBJECT
 public:
  // `fundo`: what lies behind (default T::card, read at paint time).
  PontoStatus(QString status, bool grande = false, std::optional<QColor> fundo = std::nullopt, bool simples = false,
              QWidget* pai = nullptr);
  void definirStatus(const QString& status);
  const QString& status() const { return _status; }
  qreal diametro() const { return _simples ? 10 : (_grande ? 22 : 13); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _status;
  bool _grande, _simples;
  std::optional<QColor> _fundo;
};
