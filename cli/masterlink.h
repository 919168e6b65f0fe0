#pragma once
// The Modbus master's transaction: send a request, read its reply until it is complete (its length
// is known from the request), check it, and retry after a time-out or a bad reply. An exception reply
// is a real answer and is not retried. Every frame can be traced as the monitor shows it.

#include "modbusrequest.h"

#include <QString>
#include <functional>

class LinkPort;

class TransactionResult
{
public:
    enum Outcome {
        Ok,         // a good reply; check.registers holds what was read
        Exception,  // the module answered with an exception; check.exceptionCode
        NoReply,    // nothing came within the time-out, on every try
        BadReply,   // something came, but not the awaited reply (problem says what)
        PortFailed, // the frame could not be written or the device went away
    };

    Outcome outcome = NoReply;
    ReplyCheck check;
    QString problem;
    int attempts = 0;
    bool ok() const { return outcome == Ok; }
};

class MasterLink
{
public:
    using TraceFn = std::function<void(const QString &line)>;

    struct Options
    {
        // Time the module has to answer, on top of the time the request and its reply take on the
        // line at the present rate.
        int timeoutMs = 500;
        // Further tries after a time-out or a bad reply.
        int retries = 2;
    };

    MasterLink(LinkPort &port, const Options &options, TraceFn trace = TraceFn());

    TransactionResult transact(const ModbusRequest &request);
    // One try with its own time-out (the scan's probes).
    TransactionResult transactOnce(const ModbusRequest &request, int timeoutMs);

    const Options &options() const { return m_options; }

private:
    TransactionResult attempt(const ModbusRequest &request, int timeoutMs);
    void drain(qint64 limit);
    void trace(const QString &line) const;

    LinkPort &m_port;
    Options m_options;
    TraceFn m_trace;
};
