#pragma once
// The module behind a serial device server: a TCP server on 127.0.0.1 that answers from the same
// register model as the line, either as a Modbus TCP server (MBAP in, MBAP out) or passing RTU
// frames unchanged over the connection (RTU over TCP).

#include "rtuframer.h"

#include <QObject>
#include <QTcpServer>

class ModuleModel;
class QTcpSocket;

class NetSlave : public QObject
{
    Q_OBJECT
public:
    enum class Kind { ModbusTcp, RtuOverTcp };
    // RTU over TCP: a pause after which buffered bytes that form no request are thrown away.
    static constexpr int SilenceMs = 20;
    // Replies not yet taken by the peer beyond which the connection is closed.
    static constexpr qint64 MaxQueuedBytes = 64 * 1024;
    NetSlave(ModuleModel *model, Kind kind, QObject *parent = nullptr);

    // Listens on 127.0.0.1:`port` (0: a free port). Returns an empty text or the reason.
    QString listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    // "tcp://127.0.0.1:PORT" or "rtu+tcp://127.0.0.1:PORT".
    QString address() const;

private:
    void accept();
    void serve(QTcpSocket *socket, RtuFramer *framer, QByteArray *buffer);
    ModuleModel *m_model;
    Kind m_kind;
    QTcpServer m_server;
};
