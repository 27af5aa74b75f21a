#pragma once
// What the end-to-end tests of tests/raiz look for in an `ondrel` process's accessibility tree,
// found by shown name: buttons (the last one is a dialog's, above the shell), fields, waits, and
// the shown tree as text for a failure's message.
#include <functional>
#include <optional>
#include <string>

#include "tests/screens/leitor_de_tela.h"
#include "tests/screens/processo_suporte.h"

namespace processo {

using leitor::LeitorDeTela;
using leitor::kPapelBotao;

class Tela {
 public:
  explicit Tela(LeitorDeTela& l) : _l(l) {}

  std::optional<RefAcessivel> botao(const Pessoa& p, const QString& nome) const {
    return _l.achar(nome, [&](const RefAcessivel& r) { return _l.papel(r) == kPapelBotao && _l.mostrado(r); }, p.app);
  }
  // The last shown button of that name: a dialog's, which lies above the shell and comes after it.
  std::optional<RefAcessivel> ultimoBotao(const Pessoa& p, const QString& nome) const {
    std::optional<RefAcessivel> ultimo;
    _l.percorrer(*p.app, [&](const RefAcessivel& r) {
      if (_l.nome(r) == nome && _l.papel(r) == kPapelBotao && _l.mostrado(r)) ultimo = r;
      return false;
    });
    return ultimo;
  }
  bool apertarUltimo(const Pessoa& p, const QString& nome, int ms = 20000) const {
    std::optional<RefAcessivel> b;
    return espera([&] { return (b = ultimoBotao(p, nome)).has_value(); }, ms) && _l.apertar(*b);
  }
  std::optional<RefAcessivel> mostrado(const Pessoa& p, const QString& nome) const {
    return _l.achar(nome, [&](const RefAcessivel& r) { return _l.mostrado(r); }, p.app);
  }
  std::optional<RefAcessivel> campo(const Pessoa& p, const QString& rotulo) const {
    return _l.achar(rotulo, [&](const RefAcessivel& r) {
      return _l.mostrado(r) && _l.interfaces(r).contains(QStringLiteral("org.a11y.atspi.EditableText"));
    }, p.app);
  }
  bool espera(const std::function<bool()>& f, int ms = 20000) const { return teste::ate(f, ms); }
  bool apertar(const Pessoa& p, const QString& nome, int ms = 20000) const {
    std::optional<RefAcessivel> b;
    return espera([&] { return (b = botao(p, nome)).has_value(); }, ms) && _l.apertar(*b);
  }
  bool escrever(const Pessoa& p, const QString& rotulo, const QString& texto) const {
    std::optional<RefAcessivel> c;
    return espera([&] { return (c = campo(p, rotulo)).has_value(); }) && _l.escrever(*c, texto);
  }
  // Opens the community menu from the channel column's header, the last button bearing the
  // community's name (the rail's comes first).
  bool menuDaComunidade(const Pessoa& p, const QString& comunidade) const { return apertarUltimo(p, comunidade); }
  // The button `nome` inside the first shown node whose name starts with `grupo` (a chat
  // message's author inside its message group, "Bruno, 03:21").
  std::optional<RefAcessivel> botaoEm(const Pessoa& p, const QString& grupo, const QString& nome) const {
    std::optional<RefAcessivel> achado;
    _l.percorrer(*p.app, [&](const RefAcessivel& r) {
      if (!_l.nome(r).startsWith(grupo) || !_l.mostrado(r)) return false;
      achado = _l.achar(nome, [&](const RefAcessivel& f) { return _l.papel(f) == kPapelBotao && _l.mostrado(f); }, r);
      return achado.has_value();
    });
    return achado;
  }
  // A toast of `p` with that text (as its name or as its description).
  bool aviso(const Pessoa& p, const QString& texto, int ms = 20000) const {
    return espera([&] {
      bool achou = false;
      _l.percorrer(*p.app, [&](const RefAcessivel& r) {
        achou = (_l.descricao(r) == texto || _l.nome(r) == texto) && _l.mostrado(r);
        return achou;
      });
      return achou;
    }, ms);
  }
  // What `p` shows, one "role name" a line, for a failure's message.
  std::string arvore(const Pessoa& p) const {
    std::string s;
    if (!p.app) return s;
    _l.percorrer(*p.app, [&](const RefAcessivel& r) {
      if (_l.mostrado(r)) s += std::to_string(_l.papel(r)) + " " + _l.nome(r).toStdString() + "\n";
      return false;
    });
    return s;
  }

 private:
  LeitorDeTela& _l;
};

}  // namespace processo
