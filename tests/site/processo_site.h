#pragma once
// An `ondrel-site serve` of the test's own, for tests about the process itself (its data folder,
// restarts): started on a given folder, its ready line or its exit awaited, blocking HTTP/1.1
// requests on one kept-alive connection, the database reached as its superuser.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QUrl>

#include <memory>
#include <signal.h>
#include <sys/prctl.h>

#include "site/banco/conexao.h"

namespace teste {

class ProcessoSite {
 public:
  ~ProcessoSite() { parar(); }

  static QString binario() { return qEnvironmentVariable("ONDREL_BUILD") + QStringLiteral("/bin/ondrel-site"); }

  // Starts on `dados`; true once ready. False when it exited first or took over 120 s (saida()
  // then holds what it printed).
  bool iniciar(const QString& dados, QStringList extra = {}) {
    _p = std::make_unique<QProcess>();
    _p->setProcessChannelMode(QProcess::MergedChannels);
    _p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    _dados = dados;
    QStringList args{QStringLiteral("serve"), QStringLiteral("--data"), dados, QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:0"), QStringLiteral("--sem-demo"), QStringLiteral("--custo-bcrypt"),
                     QStringLiteral("4"), QStringLiteral("--modelo-pg"),
                     qEnvironmentVariable("ONDREL_BUILD") + QStringLiteral("/cache/pg-modelos")};
    _p->start(binario(), args + extra);
    if (!_p->waitForStarted(10000)) return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000) {
      while (_p->canReadLine()) {
        const QByteArray linha = _p->readLine();
        _saida += linha;
        if (linha.startsWith("ondrel-site ready ")) {
          const QList<QByteArray> p = linha.trimmed().split(' ');
          _origem = QUrl(QString::fromUtf8(p.value(2)));
          _anon = p.value(3);
          return true;
        }
      }
      if (_p->state() == QProcess::NotRunning) {
        _saida += _p->readAll();
        return false;
      }
      _p->waitForReadyRead(100);
    }
    return false;
  }

  qint64 pid() const { return _p ? _p->processId() : 0; }
  // Resident memory of the site process, in KiB (-1 when unreadable).
  qint64 residenteKb() const {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& l : f.readAll().split('\n'))
      if (l.startsWith("VmRSS:")) return l.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
  }

  // Waits for the process to end by itself; its exit code, or -1 when it did not end.
  int esperarFim(int ms) {
    if (_p->state() != QProcess::NotRunning && !_p->waitForFinished(ms)) return -1;
    _saida += _p->readAll();
    return _p->exitStatus() == QProcess::NormalExit ? _p->exitCode() : -1;
  }

  void matar() {
    ::kill(pid_t(_p->processId()), SIGKILL);
    _p->waitForFinished(10000);
    _s.reset();
  }
  void parar() {
    _s.reset();
    if (_p && _p->state() != QProcess::NotRunning) {
      _p->terminate();
      if (!_p->waitForFinished(30000)) _p->kill();
      _p->waitForFinished(5000);
    }
  }

  QByteArray saida() const { return _saida; }
  // What it printed so far, reading what came after start too.
  QByteArray saidaAgora() {
    if (_p) _saida += _p->readAll();
    return _saida;
  }
  QByteArray anon() const { return _anon; }
  QString origem() const { return _origem.toString(); }

  // The status of one request; `corpo`, when given, receives the body.
  int http(const QByteArray& metodo, const QByteArray& caminho, const QByteArray& corpo = {},
           const QList<QPair<QByteArray, QByteArray>>& cabecalhos = {}, QByteArray* resposta = nullptr) {
    if (!_s || _s->state() != QAbstractSocket::ConnectedState) {
      _s = std::make_unique<QTcpSocket>();
      _s->connectToHost(QStringLiteral("127.0.0.1"), quint16(_origem.port()));
      if (!_s->waitForConnected(5000)) return 0;
    }
    QByteArray pedido = metodo + ' ' + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                        QByteArray::number(corpo.size()) + "\r\n";
    for (const auto& [n, v] : cabecalhos) pedido += n + ": " + v + "\r\n";
    _s->write(pedido + "\r\n" + corpo);
    QByteArray r;
    qsizetype fim = -1, tamanho = 0;
    while (fim < 0 || r.size() < fim + 4 + tamanho) {
      if (!_s->waitForReadyRead(10000)) return 0;
      r += _s->readAll();
      if (fim < 0 && (fim = r.indexOf("\r\n\r\n")) >= 0) {
        const qsizetype i = r.toLower().indexOf("content-length: ");
        tamanho = i >= 0 && i < fim ? r.mid(i + 16, r.indexOf("\r\n", i) - i - 16).toLongLong() : 0;
      }
    }
    if (resposta) *resposta = r.mid(fim + 4, tamanho);
    return r.mid(9, 3).toInt();
  }

  // The database as its superuser, over the socket postmaster.pid names (fifth line).
  std::unique_ptr<banco::Conexao> superusuario() const {
    QFile pid(_dados + QStringLiteral("/pg/postmaster.pid"));
    QString soquete;
    if (pid.open(QIODevice::ReadOnly)) soquete = QString::fromUtf8(pid.readAll()).split(QLatin1Char('\n')).value(4).trimmed();
    return std::make_unique<banco::Conexao>(QStringLiteral("host='%1' port=5432 dbname=postgres user=postgres").arg(soquete).toUtf8());
  }

 private:
  std::unique_ptr<QProcess> _p;
  std::unique_ptr<QTcpSocket> _s;
  QString _dados;
  QUrl _origem;
  QByteArray _anon, _saida;
};

}  // namespace teste
