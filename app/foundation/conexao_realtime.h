#pragma once
// Whether the realtime socket is lost, as the user should be told. A drop alone is not: the
// client reconnects after 1 s, and a blip mended by then shows nothing. The socket counts as
// lost when the first reconnection fails too, or when it is still not open 10 s after the drop;
// it counts as back as soon as it opens.
#include <QObject>
#include <QPointer>

#include "app/foundation/observavel.h"
#include "app/foundation/relogio.h"
#include "supabase/realtime/realtime.h"

class ConexaoRealtime : public QObject {
  Q_OBJECT
 public:
  // The one watcher of `realtime` (made on first use, its child); its timer runs on `relogio`,
  // Relogio::i() when null, as the first caller gave it.
  static ConexaoRealtime& de(supabase::Realtime& realtime, Relogio* relogio = nullptr);
  // The watcher of sb()'s socket, or null before the backend client starts.
  static ConexaoRealtime* doProcesso();

  Observavel<bool>& perdida() { return _perdida; }
  bool estaPerdida() const { return _perdida.valor(); }

 private:
  ConexaoRealtime(supabase::Realtime& realtime, Relogio& relogio);
  void aoCair();
  void aoAbrir();

  Relogio& _relogio;
  Observavel<bool> _perdida{false};
  QPointer<Temporizador> _prazo;  // runs from a drop until the socket opens
  bool _caido = false;            // a drop not yet followed by an open socket
};
