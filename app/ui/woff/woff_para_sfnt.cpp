// Build tool: turns a WOFF (1.0) font into the plain font it wraps, so that the program does not
// inflate its tables each time a face is opened.   woff_para_sfnt <in.woff> <out>
#include <QByteArray>
#include <QFile>
#include <QtEndian>
#include <cstdio>
#include <vector>

namespace {

struct Tabela {
  quint32 etiqueta, deslocamento, comprimido, tamanho, soma;
};

quint32 u32(const QByteArray& d, qsizetype i) { return qFromBigEndian<quint32>(d.constData() + i); }
quint16 u16(const QByteArray& d, qsizetype i) { return qFromBigEndian<quint16>(d.constData() + i); }
void por32(QByteArray& d, quint32 v) {
  char b[4];
  qToBigEndian(v, b);
  d.append(b, 4);
}
void por16(QByteArray& d, quint16 v) {
  char b[2];
  qToBigEndian(v, b);
  d.append(b, 2);
}

int falhar(const char* porque) {
  std::fprintf(stderr, "woff_para_sfnt: %s\n", porque);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return falhar("usage: woff_para_sfnt <in.woff> <out>");
  QFile entrada(QString::fromLocal8Bit(argv[1]));
  if (!entrada.open(QIODevice::ReadOnly)) return falhar("cannot read the input");
  const QByteArray w = entrada.readAll();
  if (w.size() < 44 || !w.startsWith("wOFF")) return falhar("not a WOFF file");
  const quint32 sabor = u32(w, 4);
  const quint16 n = u16(w, 12);
  if (n == 0 || 44 + qsizetype(n) * 20 > w.size()) return falhar("bad table directory");

  std::vector<Tabela> tabelas;
  for (quint16 i = 0; i < n; ++i) {
    const qsizetype e = 44 + qsizetype(i) * 20;
    tabelas.push_back({u32(w, e), u32(w, e + 4), u32(w, e + 8), u32(w, e + 12), u32(w, e + 16)});
  }
  // The offset table's search fields: the largest power of two not above the table count.
  quint16 potencia = 1, expoente = 0;
  while (potencia * 2 <= n) {
    potencia *= 2;
    ++expoente;
  }
  QByteArray s;
  por32(s, sabor);
  por16(s, n);
  por16(s, quint16(potencia * 16));
  por16(s, expoente);
  por16(s, quint16(n * 16 - potencia * 16));
  qsizetype pos = 12 + qsizetype(n) * 16;
  QByteArray corpo;
  for (const Tabela& t : tabelas) {
    if (qsizetype(t.deslocamento) + t.comprimido > w.size() || t.comprimido > t.tamanho) return falhar("table out of range");
    QByteArray dados = w.mid(t.deslocamento, t.comprimido);
    if (t.comprimido < t.tamanho) {
      // zlib data; qUncompress wants the inflated size in front.
      QByteArray comTamanho;
      por32(comTamanho, t.tamanho);
      dados = qUncompress(comTamanho + dados);
      if (quint32(dados.size()) != t.tamanho) return falhar("a table does not inflate to its size");
    }
    por32(s, t.etiqueta);
    por32(s, t.soma);
    por32(s, quint32(pos));
    por32(s, t.tamanho);
    corpo += dados;
    while (corpo.size() % 4) corpo += '\0';
    pos = 12 + qsizetype(n) * 16 + corpo.size();
  }
  QFile saida(QString::fromLocal8Bit(argv[2]));
  if (!saida.open(QIODevice::WriteOnly | QIODevice::Truncate) || saida.write(s + corpo) != s.size() + corpo.size())
    return falhar("cannot write the output");
  return 0;
}
