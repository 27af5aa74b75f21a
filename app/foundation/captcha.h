#pragma once
// The CAPTCHA of sign-in, sign-up and the waiting list: a small page of our own, shown in the
// embedded browser under the site's origin, that posts "token:<t>", "expirou" or "erro".
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace plugins {
class VistaWeb;
}
class QLabel;
class Captcha;

class ControleCaptcha : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The last token received and not yet expired.
  std::optional<QString> token;
  // Forgets the token and, when a page is ready, resets the CAPTCHA in it.
  void resetar();

 private:
  friend class Captcha;
  QPointer<Captcha> _vista;
};

namespace captcha {
// The page for `chaveDoSite`, loading the API from `origemDoScript`. The key is written as a
// JSON string with "<" escaped, so no key can leave its script.
QString pagina(const QString& chaveDoSite, const QString& origemDoScript);
// Where the CAPTCHA service publishes its script (tests serve a stand-in).
QString& origemDoScript();
}  // namespace captcha

class Captcha : public QWidget {
  Q_OBJECT
 public:
  // `chave` defaults to the site configuration's key; without one the view is empty.
  explicit Captcha(ControleCaptcha* controle, std::optional<QString> chave = std::nullopt, QWidget* pai = nullptr,
                   QColor destrutivo = QColor(0xE5, 0x48, 0x4D));
  ~Captcha() override;

  bool paginaPronta() const { return _paginaPronta; }
  const std::optional<QString>& erro() const { return _erro; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static QString textoDeErro();

 private:
  friend class ControleCaptcha;
  void _iniciar(const QString& chave);
  void _falhar();
  void _aoMensagem(const QString& m);

  QPointer<ControleCaptcha> _controle;
  bool _temChave = false;
  bool _paginaPronta = false;
  std::optional<QString> _erro;
  QPointer<plugins::VistaWeb> _web;
  QWidget* _caixa = nullptr;
  QLabel* _rotuloErro = nullptr;
  QColor _destrutivo;
};
