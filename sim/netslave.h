#pragma once
// The module behind a serial device server: a TCP server on 127.0.0.1 that answers from the same
// register model as the line, either as a Modbus TCP server (MBAP in, MBAP out) or passing RTU
// frames unchanged over the connection (RTU over TCP). Every module of the line answers here too
// (addModule); a gateway that delivers each RTU reply twice can be simulated (setReplyTwice).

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

    // Another module on the same line (not owned).
    void addModule(ModuleModel *model) { m_models.append(model); }
    // RTU over TCP: every reply goes out twice, the second `afterMs` after the first (0: at once).
    void setReplyTwice(bool twice, int afterMs = 0)
    {
        m_replyTwice = twice;
        m_twiceAfterMs = afterMs;
    }

    // Listens on 127.0.0.1:`port` (0: a free port). Returns an empty text or the reason.
    QString listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    // "tcp://127.0.0.1:PORT" or "rtu+tcp://127.0.0.1:PORT".
    QString address() const;

private:
    void accept();
    void serve(QTcpSocket *socket, RtuFramer *framer, QByteArray *buffer);
    void sendRtu(QTcpSocket *socket, const QByteArray &reply);
    QList<ModuleModel *> m_models; // the module given at construction first
    Kind m_kind;
    bool m_replyTwice = false;
    int m_twiceAfterMs = 0;
    QTcpServer m_server;
};
