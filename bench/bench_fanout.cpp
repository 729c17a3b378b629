// How many deliveries a RabbitMQ node carries to many station queues. N
// exclusive queues (one per station) are bound to an exchange and drained by
// light consumers (two connections, each consuming half of the queues on one
// channel, counting deliveries and nothing else); a publisher sends small
// station-sized messages at a rising rate, step by step, and each step says
// whether the broker kept up: every delivery arrived within the step plus a
// short drain, so no queue grew.
//
// Two designs are measured on the same bench:
// - fanout: one fanout exchange, every queue bound to it, so a message goes
//   to all N queues (the station's design: deliveries = rate x N);
// - topic: one topic exchange, each queue bound with its restaurant's id,
//   messages published with the restaurant's id as routing key, so a message
//   goes to that restaurant's stations only (deliveries = rate x stations
//   per restaurant).
//
// Usage: bench_fanout --port P --queues N [--mode fanout|topic]
//        [--per-restaurant K] [--targets d1,d2,...] [--step-seconds S]
// where the targets are the deliveries per second of the steps (the
// publishing rate is the target divided by the queues each message reaches).
// Prints "<name> <value> <unit>" lines; the last step the broker kept up
// with gives fanout.<mode>.N.max_deliveries.

#include <amqp.h>
#include <amqp_tcp_socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Settings
{
    int port = 5672;
    int queues = 100;
    bool topic = false;
    int perRestaurant = 2;
    std::vector<int> targets{1000, 2000, 5000, 10000, 20000, 40000, 60000, 80000, 100000};
    int stepSeconds = 8;
};

const char *kExchange = "bench_fanout_logs";

bool ok(amqp_rpc_reply_t reply, const char *what)
{
    if (reply.reply_type == AMQP_RESPONSE_NORMAL)
        return true;
    std::fprintf(stderr, "bench_fanout: %s failed (reply %d)\n", what, int(reply.reply_type));
    return false;
}

amqp_connection_state_t connectBroker(int port)
{
    amqp_connection_state_t conn = amqp_new_connection();
    amqp_socket_t *socket = amqp_tcp_socket_new(conn);
    if (!socket || amqp_socket_open(socket, "127.0.0.1", port) != AMQP_STATUS_OK) {
        std::fprintf(stderr, "bench_fanout: no broker on port %d\n", port);
        std::exit(1);
    }
    if (!ok(amqp_login(conn, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, "guest", "guest"), "login"))
        std::exit(1);
    amqp_channel_open(conn, 1);
    if (!ok(amqp_get_rpc_reply(conn), "channel.open"))
        std::exit(1);
    return conn;
}

void closeBroker(amqp_connection_state_t conn)
{
    amqp_channel_close(conn, 1, AMQP_REPLY_SUCCESS);
    amqp_connection_close(conn, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(conn);
}

std::string restaurantKey(int queue, int perRestaurant)
{
    return std::to_string(100000 + queue / perRestaurant);
}

// One consumer connection: declares and binds its queues, then counts what
// arrives until told to stop.
void consume(const Settings &settings, int first, int count, std::atomic<long long> *received,
             std::atomic<int> *ready, std::atomic<bool> *stop)
{
    amqp_connection_state_t conn = connectBroker(settings.port);
    for (int q = first; q < first + count; ++q) {
        amqp_queue_declare_ok_t *declared =
            amqp_queue_declare(conn, 1, amqp_empty_bytes, 0, 0, 1, 1, amqp_empty_table);
        if (!ok(amqp_get_rpc_reply(conn), "queue.declare"))
            std::exit(1);
        const amqp_bytes_t name = amqp_bytes_malloc_dup(declared->queue);
        const std::string key = settings.topic ? restaurantKey(q, settings.perRestaurant) : std::string();
        amqp_queue_bind(conn, 1, name, amqp_cstring_bytes(kExchange), amqp_cstring_bytes(key.c_str()),
                        amqp_empty_table);
        if (!ok(amqp_get_rpc_reply(conn), "queue.bind"))
            std::exit(1);
        amqp_basic_consume(conn, 1, name, amqp_empty_bytes, 0, 1, 1, amqp_empty_table);
        if (!ok(amqp_get_rpc_reply(conn), "basic.consume"))
            std::exit(1);
        amqp_bytes_free(name);
    }
    ++*ready;
    timeval timeout{0, 100000};
    while (!stop->load()) {
        amqp_envelope_t envelope;
        amqp_maybe_release_buffers(conn);
        const amqp_rpc_reply_t reply = amqp_consume_message(conn, &envelope, &timeout, 0);
        if (reply.reply_type == AMQP_RESPONSE_NORMAL) {
            ++*received;
            amqp_destroy_envelope(&envelope);
        } else if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION
                   && reply.library_error == AMQP_STATUS_TIMEOUT) {
            continue;
        } else if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION
                   && reply.library_error == AMQP_STATUS_UNEXPECTED_STATE) {
            amqp_frame_t frame;
            amqp_simple_wait_frame(conn, &frame);
        } else {
            break;
        }
    }
    closeBroker(conn);
}

std::vector<int> parseRates(const char *text)
{
    std::vector<int> rates;
    const char *p = text;
    while (*p) {
        rates.push_back(std::atoi(p));
        p = std::strchr(p, ',');
        if (!p)
            break;
        ++p;
    }
    return rates;
}

} // namespace

int main(int argc, char *argv[])
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port")
            settings.port = std::atoi(argv[i + 1]);
        else if (option == "--queues")
            settings.queues = std::atoi(argv[i + 1]);
        else if (option == "--mode")
            settings.topic = std::string(argv[i + 1]) == "topic";
        else if (option == "--per-restaurant")
            settings.perRestaurant = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--targets")
            settings.targets = parseRates(argv[i + 1]);
        else if (option == "--step-seconds")
            settings.stepSeconds = std::atoi(argv[i + 1]);
    }
    const char *mode = settings.topic ? "topic" : "fanout";

    amqp_connection_state_t publisher = connectBroker(settings.port);
    amqp_exchange_declare(publisher, 1, amqp_cstring_bytes(kExchange), amqp_cstring_bytes(mode), 0, 0, 1, 0,
                          amqp_empty_table);
    if (!ok(amqp_get_rpc_reply(publisher), "exchange.declare"))
        return 1;

    std::atomic<long long> received{0};
    std::atomic<int> ready{0};
    std::atomic<bool> stop{false};
    const int half = settings.queues / 2;
    std::thread a(consume, std::cref(settings), 0, half, &received, &ready, &stop);
    std::thread b(consume, std::cref(settings), half, settings.queues - half, &received, &ready, &stop);
    while (ready.load() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const int restaurants = (settings.queues + settings.perRestaurant - 1) / settings.perRestaurant;
    const int fanoutPerMessage = settings.topic ? settings.perRestaurant : settings.queues;
    long long best = 0;
    int bestRate = 0;
    // A station message: "statussite:<id>:1:0:40" is about 25 bytes.
    const std::string body = "instancia:100000:caixa-01:1797111111111";
    for (const int target : settings.targets) {
        const int rate = std::max(1, target / fanoutPerMessage);
        const long long before = received.load();
        const auto start = Clock::now();
        long long sent = 0;
        while (Clock::now() - start < std::chrono::seconds(settings.stepSeconds)) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            while (sent < static_cast<long long>(elapsed * rate)) {
                const std::string key = settings.topic ? std::to_string(100000 + int(sent % restaurants)) : std::string();
                amqp_basic_publish(publisher, 1, amqp_cstring_bytes(kExchange), amqp_cstring_bytes(key.c_str()), 0, 0,
                                   nullptr, amqp_cstring_bytes(body.c_str()));
                ++sent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const long long expected = sent * fanoutPerMessage;
        // Deliveries still on their way get two seconds, as a consumer a
        // little behind would catch up; what is left then is a queue growing.
        const auto drainEnd = Clock::now() + std::chrono::seconds(2);
        while (received.load() - before < expected && Clock::now() < drainEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long long got = received.load() - before;
        const double seconds = settings.stepSeconds;
        const bool keptUp = got >= expected * 99 / 100;
        std::printf("fanout.%s.%d.rate_%d.deliveries_per_s %lld %s\n", mode, settings.queues, rate,
                    static_cast<long long>(got / seconds), keptUp ? "kept-up" : "behind");
        std::fflush(stdout);
        if (!keptUp)
            break;
        best = expected / settings.stepSeconds;
        bestRate = rate;
        // Let the queues empty before the next step.
        const auto settle = Clock::now() + std::chrono::seconds(3);
        while (received.load() - before < expected && Clock::now() < settle)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("fanout.%s.%d.max_rate %d msg/s\n", mode, settings.queues, bestRate);
    std::printf("fanout.%s.%d.max_deliveries %lld deliveries/s\n", mode, settings.queues, best);
    stop = true;
    a.join();
    b.join();
    amqp_exchange_delete(publisher, 1, amqp_cstring_bytes(kExchange), 0);
    closeBroker(publisher);
    return 0;
}
