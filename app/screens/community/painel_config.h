#pragma once
// The settings panel: one large dialog over the root, the sections listed on the left, the
// chosen one on the right, built afresh on every change of section. Sections other units
// build (the administration ones) plug in by key through `ServicosConfig::secoes`.
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

class Lobby;
class QScrollArea;
class BolinhaContagem;

namespace configuracoes {

// What a section is built with.
struct ContextoSecao {
  QPointer<Lobby> lobby;
  // Closes the whole panel (signing out does).
  std::function<void()> fecharPainel;
};

// Builds one section's body under `pai`.
using FabricaSecao = std::function<QWidget*(const ContextoSecao& contexto, QWidget* pai)>;

struct ServicosConfig {
  // Sections by key; a key set here replaces the built-in one ("admin", "admin-plugins" and
  // "admin-denuncias" have none built in). A factory whose body scrolls by itself is listed
  // in `rolagemPropria` too.
  QHash<QString, FabricaSecao> secoes;
  QSet<QString> rolagemPropria;
  // Whether the user is a platform administrator (false on any failure).
  std::function<QCoro::Task<bool>()> verificarAdmin;
  // Pending waiting-list requests (0 on failure).
  std::function<QCoro::Task<int>()> contarPendentes;
  // Follows every change of the waiting list: `aoMudar` runs on each; the answer ends it.
  std::function<std::function<void()>(std::function<void()> aoMudar)> seguirWaitlist;
  // The process's: the site through `sb`, the realtime topic "waitlist-admin-badge".
  static ServicosConfig& padrao();
};

struct EntradaSecao {
  QString chave, rotulo, icone;
  bool soAdmin = false;
};
// Every entry in navigation order.
const QList<EntradaSecao>& entradasSecoes();

class ItemNav;

class PainelConfiguracoes : public QWidget {
  Q_OBJECT
 public:
  PainelConfiguracoes(Lobby* lobby, QString secao, ServicosConfig* servicos, std::function<void()> fechar,
                      QWidget* pai = nullptr);
  ~PainelConfiguracoes() override;

  const QString& secao() const { return _secao; }
  // The section shown (an admin key falls back to "sobre" while `ehAdmin` is false).
  QString secaoMostrada() const;
  bool ehAdmin() const { return _ehAdmin; }
  int pendentes() const { return _pendentes; }
  bool seguindoWaitlist() const { return bool(_pararWaitlist); }
  QWidget* conteudo() const { return _conteudo; }
  void escolher(const QString& chave);
  // False once the dialog holding the panel is closing.
  bool aberto() const;
  BolinhaContagem* bolinhaAdmin() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  static QCoro::Task<> verificar(QPointer<PainelConfiguracoes> eu);
  static QCoro::Task<> contar(QPointer<PainelConfiguracoes> eu);
  void montarNav();
  void montarConteudo();
  void dispor();

  QPointer<Lobby> _lobby;
  QString _secao;
  ServicosConfig* _servicos;
  std::function<void()> _fechar;
  bool _ehAdmin = false;
  int _pendentes = 0;
  std::function<void()> _pararWaitlist;
  QWidget* _nav = nullptr;
  QList<ItemNav*> _itens;
  QWidget* _area = nullptr;  // the content, or the scroll area around it
  QWidget* _conteudo = nullptr;
};

// Opens the panel at `secao` over the root; completes when it closes. Without a root overlay
// nothing happens.
QCoro::Task<> abrirConfiguracoes(Lobby* lobby, QString secao = QStringLiteral("perfil"),
                                 ServicosConfig* servicos = &ServicosConfig::padrao());

// The panel open now, or null (tests and the root).
PainelConfiguracoes* painelAberto();

}  // namespace configuracoes
