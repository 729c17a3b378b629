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
// On a cluster (--ports with one port per node) the consumer connections
// and the publishers are spread over the nodes, queue q on consumer
// q mod consumers, so the two stations of a restaurant sit on different
// nodes and most messages cross from the node that takes them in to the
// nodes of their queues, as with stations that pick their node themselves.
//
// Usage: bench_fanout --port P | --ports P1,P2,P3 --queues N
//        [--mode fanout|topic] [--per-restaurant K] [--publishers K]
//        [--targets d1,d2,...] [--step-seconds S] [--label L]
// where the targets are the deliveries per second of the steps (the
// publishing rate is the target divided by the queues each message reaches).
// Prints "<name> <value> <unit>" lines; the last step the broker kept up
// with gives fanout.<mode>[.L].N.max_deliveries and .max_messages_in (the
// messages per second the broker took in from the publishers then).
//
// What a station's connections cost a node:
//        bench_fanout --mode stations --port P --stations N --broker-pid PID
//        [--node NAME] [--idle-seconds S] [--heartbeat S]
// opens N stations as the station does, two connections each (receiving:
// a server-named exclusive queue bound to a topic exchange with its
// restaurant's id and consumed; publishing: a channel in confirm mode), with
// the station's heartbeat (10 s), and prints the node's resident memory, open
// files, Erlang processes (through rabbitmqctl -n NAME) and CPU
// while idle, before and after, and per connection.
// --connections-per-station 1 opens them as the station does now: one
// connection, its queue on channel 1 and its publishing on channel 2.
//
// A node's loss at full size:
//        bench_fanout --mode nodeloss --ports P1,P2,P3 --stations N
//        --broker-pids PID1,PID2,PID3 [--workers W] [--heartbeat S]
// opens N stations spread over the three nodes, one connection each as the
// station holds it, each consuming a server-named queue bound to its
// restaurant's lane (a fanout exchange per restaurant, two stations each).
// Then the first node is killed (SIGKILL): its stations reconnect to the
// next node of their list with the station's own back-off
// (AmqpConnection::retryJitterMs). Prints how long until every station
// consumes again, until each has heard a message published on its lane
// after that, and the surviving nodes' peak memory, CPU and alarms meanwhile.

#include <amqp.h>
#include <amqp_tcp_socket.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "amqp/amqpconnection.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings
{
    std::vector<int> ports {5672};
    int queues = 100;
    bool topic = false;
    bool stations = false;
    int perRestaurant = 2;
    int publishers = 0; // 0: one per node
    std::vector<int> targets {1000, 2000, 5000, 10000, 20000, 40000, 60000, 80000, 100000};
    int stepSeconds = 8;
    std::string label;
    // --mode stations
    int stationCount = 1000;
    int brokerPid = 0;
    std::string node;
    int idleSeconds = 30;
    int heartbeat = 10;
    int connectionsPerStation = 2;
    // --mode nodeloss
    bool nodeLoss = false;
    std::vector<int> brokerPids;
    int workers = 16;
};

const char *kExchange = "bench_fanout_logs";

bool ok(amqp_rpc_reply_t reply, const char *what)
{
    if (reply.reply_type == AMQP_RESPONSE_NORMAL)
        return true;
    std::fprintf(stderr, "bench_fanout: %s failed (reply %d)\n", what, int(reply.reply_type));
    return false;
}

amqp_connection_state_t connectBroker(int port, int frameMax = 131072, int heartbeat = 0)
{
    amqp_connection_state_t conn = amqp_new_connection();
    amqp_socket_t *socket = amqp_tcp_socket_new(conn);
    if (!socket || amqp_socket_open(socket, "127.0.0.1", port) != AMQP_STATUS_OK) {
        std::fprintf(stderr, "bench_fanout: no broker on port %d\n", port);
        std::exit(1);
    }
    if (!ok(amqp_login(conn, "/", 0, frameMax, heartbeat, AMQP_SASL_METHOD_PLAIN, "guest", "guest"), "login"))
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

// Consumer `index` of `consumers`: on its node, declares and binds the
// queues q with q mod consumers == index, then counts what arrives until
// told to stop.
void consume(const Settings &settings, int index, int consumers, std::atomic<long long> *received,
             std::atomic<int> *ready, std::atomic<bool> *stop)
{
    amqp_connection_state_t conn = connectBroker(settings.ports[size_t(index) % settings.ports.size()]);
    for (int q = index; q < settings.queues; q += consumers) {
        amqp_queue_declare_ok_t *declared = amqp_queue_declare(conn, 1, amqp_empty_bytes, 0, 0, 1, 1, amqp_empty_table);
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
    timeval timeout {0, 100000};
    while (!stop->load()) {
        amqp_envelope_t envelope;
        amqp_maybe_release_buffers(conn);
        const amqp_rpc_reply_t reply = amqp_consume_message(conn, &envelope, &timeout, 0);
        if (reply.reply_type == AMQP_RESPONSE_NORMAL) {
            ++*received;
            amqp_destroy_envelope(&envelope);
        } else if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && reply.library_error == AMQP_STATUS_TIMEOUT) {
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

// One publisher's share of a step: `rate` messages per second for `seconds`,
// the routing keys going round the restaurants from `offset` on.
long long publishStep(amqp_connection_state_t conn, const Settings &settings, int rate, int restaurants, int offset,
                      int stride)
{
    // A station message: "statussite:<id>:1:0:40" is about 25 bytes.
    const std::string body = "instancia:100000:caixa-01:1797111111111";
    const auto start = Clock::now();
    long long sent = 0;
    while (Clock::now() - start < std::chrono::seconds(settings.stepSeconds)) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        while (sent < static_cast<long long>(elapsed * rate)) {
            const std::string key
                = settings.topic ? std::to_string(100000 + int((offset + sent * stride) % restaurants)) : std::string();
            amqp_basic_publish(conn, 1, amqp_cstring_bytes(kExchange), amqp_cstring_bytes(key.c_str()), 0, 0, nullptr,
                               amqp_cstring_bytes(body.c_str()));
            ++sent;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return sent;
}

int runDeliveries(Settings &settings)
{
    const char *mode = settings.topic ? "topic" : "fanout";
    const std::string name = std::string("fanout.") + mode + (settings.label.empty() ? "" : "." + settings.label) + "."
        + std::to_string(settings.queues);
    const int publisherCount = settings.publishers > 0 ? settings.publishers : int(settings.ports.size());
    std::vector<amqp_connection_state_t> publishers;
    for (int j = 0; j < publisherCount; ++j)
        publishers.push_back(connectBroker(settings.ports[size_t(j) % settings.ports.size()]));
    amqp_exchange_declare(publishers[0], 1, amqp_cstring_bytes(kExchange), amqp_cstring_bytes(mode), 0, 0, 1, 0,
                          amqp_empty_table);
    if (!ok(amqp_get_rpc_reply(publishers[0]), "exchange.declare"))
        return 1;

    std::atomic<long long> received {0};
    std::atomic<int> ready {0};
    std::atomic<bool> stop {false};
    const int consumers = std::max(2, int(settings.ports.size()));
    std::vector<std::thread> consumerThreads;
    for (int c = 0; c < consumers; ++c)
        consumerThreads.emplace_back(consume, std::cref(settings), c, consumers, &received, &ready, &stop);
    while (ready.load() < consumers)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const int restaurants = (settings.queues + settings.perRestaurant - 1) / settings.perRestaurant;
    const int fanoutPerMessage = settings.topic ? settings.perRestaurant : settings.queues;
    long long best = 0;
    long long bestIn = 0;
    int bestRate = 0;
    for (const int target : settings.targets) {
        const int rate = std::max(1, target / fanoutPerMessage);
        const long long before = received.load();
        std::vector<long long> sentBy(size_t(publisherCount), 0);
        std::vector<std::thread> publishing;
        for (int j = 0; j < publisherCount; ++j) {
            // Below one message per second per publisher, some stay quiet.
            const int share = rate / publisherCount + (j < rate % publisherCount ? 1 : 0);
            if (share == 0)
                continue;
            publishing.emplace_back([&, j, share] {
                sentBy[size_t(j)] = publishStep(publishers[size_t(j)], settings, share, restaurants, j, publisherCount);
            });
        }
        for (std::thread &thread : publishing)
            thread.join();
        long long sent = 0;
        for (long long n : sentBy)
            sent += n;
        const long long expected = sent * fanoutPerMessage;
        // Deliveries still on their way get two seconds, as a consumer a
        // little behind would catch up; what is left then is a queue growing.
        const auto drainEnd = Clock::now() + std::chrono::seconds(2);
        while (received.load() - before < expected && Clock::now() < drainEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long long got = received.load() - before;
        const double seconds = settings.stepSeconds;
        // Kept up: the publishers sent what the step asked (the broker did not
        // hold them back) and 99 % of the deliveries arrived.
        const bool keptUp = got >= expected * 99 / 100 && sent >= static_cast<long long>(rate * seconds * 0.97);
        std::printf("%s.rate_%d.deliveries_per_s %lld %s (in %lld msg/s)\n", name.c_str(), rate,
                    static_cast<long long>(got / seconds), keptUp ? "kept-up" : "behind",
                    static_cast<long long>(sent / seconds));
        std::fflush(stdout);
        if (!keptUp)
            break;
        best = expected / settings.stepSeconds;
        bestIn = sent / settings.stepSeconds;
        bestRate = rate;
        // Let the queues empty before the next step.
        const auto settle = Clock::now() + std::chrono::seconds(3);
        while (received.load() - before < expected && Clock::now() < settle)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("%s.max_rate %d msg/s\n", name.c_str(), bestRate);
    std::printf("%s.max_messages_in %lld msg/s\n", name.c_str(), bestIn);
    std::printf("%s.max_deliveries %lld deliveries/s\n", name.c_str(), best);
    stop = true;
    for (std::thread &thread : consumerThreads)
        thread.join();
    amqp_exchange_delete(publishers[0], 1, amqp_cstring_bytes(kExchange), 0);
    for (amqp_connection_state_t conn : publishers)
        closeBroker(conn);
    return 0;
}

// What the node's process holds, from /proc.
struct NodeUse
{
    long long rssKiB = 0;
    long long files = 0;
    long long cpuTicks = 0;
};

NodeUse nodeUse(int pid)
{
    NodeUse use;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            use.rssKiB = std::atoll(line.c_str() + 6);
    }
    if (DIR *dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                ++use.files;
        }
        closedir(dir);
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis: state is field 3,
    // utime 14 and stime 15.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15)
            use.cpuTicks += std::atoll(field.c_str());
    }
    return use;
}

// The node's Erlang process count, through rabbitmqctl; 0 when there is no
// node name or it does not answer. (Its memory is taken from /proc: the
// resident size is what the node's memory alarm goes by.)
long long erlangProcesses(const std::string &node)
{
    long long processes = 0;
    if (node.empty())
        return 0;
    const std::string command = "rabbitmqctl -q -n '" + node
        + "' eval 'io:format(\"~b~n\", [erlang:system_info(process_count)]).' 2>/dev/null";
    if (FILE *pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lld", &processes) != 1)
            processes = 0;
        pclose(pipe);
    }
    return processes;
}

// CPU of the node while nothing happens but heartbeats, in % of one core.
double idleCpu(int pid, int seconds, const std::function<void()> &meanwhile)
{
    const long long before = nodeUse(pid).cpuTicks;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return 100.0 * double(nodeUse(pid).cpuTicks - before) / double(sysconf(_SC_CLK_TCK)) / elapsed;
}

// One worker's stations: opens its share, keeping every open connection's
// heartbeat going, and goes on beating until told to stop.
struct StationWorker
{
    std::vector<amqp_connection_state_t> connections;
    Clock::time_point lastBeat = Clock::now();

    // Every half heartbeat interval, as an AMQP client sends them.
    void beat(int intervalSeconds)
    {
        if (intervalSeconds <= 0 || Clock::now() - lastBeat < std::chrono::milliseconds(intervalSeconds * 500))
            return;
        lastBeat = Clock::now();
        for (amqp_connection_state_t conn : connections) {
            amqp_frame_t frame;
            frame.frame_type = AMQP_FRAME_HEARTBEAT;
            frame.channel = 0;
            amqp_send_frame(conn, &frame);
        }
    }
};

amqp_connection_state_t stationConnection(const Settings &settings, int station, bool receiving,
                                          bool publishingToo = false)
{
    // The smallest frame size: the bench holds many connections, and the
    // frame size changes nothing the node keeps per connection.
    amqp_connection_state_t conn = connectBroker(settings.ports[0], 4096, settings.heartbeat);
    if (!receiving) {
        amqp_confirm_select(conn, 1);
        if (!ok(amqp_get_rpc_reply(conn), "confirm.select"))
            std::exit(1);
        return conn;
    }
    amqp_queue_declare_ok_t *declared = amqp_queue_declare(conn, 1, amqp_empty_bytes, 0, 0, 1, 1, amqp_empty_table);
    if (!ok(amqp_get_rpc_reply(conn), "queue.declare"))
        std::exit(1);
    const amqp_bytes_t name = amqp_bytes_malloc_dup(declared->queue);
    const std::string key = restaurantKey(station, settings.perRestaurant);
    amqp_queue_bind(conn, 1, name, amqp_cstring_bytes(kExchange), amqp_cstring_bytes(key.c_str()), amqp_empty_table);
    if (!ok(amqp_get_rpc_reply(conn), "queue.bind"))
        std::exit(1);
    amqp_basic_consume(conn, 1, name, amqp_empty_bytes, 0, 1, 1, amqp_empty_table);
    if (!ok(amqp_get_rpc_reply(conn), "basic.consume"))
        std::exit(1);
    amqp_bytes_free(name);
    if (publishingToo) {
        amqp_channel_open(conn, 2);
        amqp_confirm_select(conn, 2);
        if (!ok(amqp_get_rpc_reply(conn), "confirm.select"))
            std::exit(1);
    }
    return conn;
}

int runStations(const Settings &settings)
{
    if (settings.brokerPid <= 0) {
        std::fprintf(stderr, "bench_fanout: --mode stations needs --broker-pid\n");
        return 2;
    }
    const std::string name = "stations." + std::to_string(settings.stationCount)
        + (settings.connectionsPerStation == 1 ? ".one_connection" : "");
    amqp_connection_state_t admin = connectBroker(settings.ports[0]);
    amqp_exchange_declare(admin, 1, amqp_cstring_bytes(kExchange), amqp_cstring_bytes("topic"), 0, 0, 1, 0,
                          amqp_empty_table);
    if (!ok(amqp_get_rpc_reply(admin), "exchange.declare"))
        return 1;

    const long long processesBefore = erlangProcesses(settings.node);
    const double cpuBefore = idleCpu(settings.brokerPid, settings.idleSeconds, [] {});
    const NodeUse before = nodeUse(settings.brokerPid);

    const int workers = 2;
    std::vector<StationWorker> work(workers);
    std::atomic<bool> stop {false};
    std::atomic<int> opened {0};
    std::atomic<int> done {0};
    const auto openStart = Clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            StationWorker &mine = work[size_t(w)];
            for (int station = w; station < settings.stationCount; station += workers) {
                const bool one = settings.connectionsPerStation == 1;
                mine.connections.push_back(stationConnection(settings, station, true, one));
                if (!one)
                    mine.connections.push_back(stationConnection(settings, station, false));
                ++opened;
                mine.beat(settings.heartbeat);
            }
            ++done;
            while (!stop.load()) {
                mine.beat(settings.heartbeat);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    while (done.load() < workers) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double openSeconds = std::chrono::duration<double>(Clock::now() - openStart).count();
    // Let the node settle (garbage collection after the burst of work).
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double cpuAfter = idleCpu(settings.brokerPid, settings.idleSeconds, [] {});
    const NodeUse after = nodeUse(settings.brokerPid);
    const long long processesAfter = erlangProcesses(settings.node);

    const double connections = double(settings.connectionsPerStation) * settings.stationCount;
    std::printf("%s.connections %.0f\n", name.c_str(), connections);
    std::printf("%s.rss_per_station %.1f KiB\n", name.c_str(),
                (after.rssKiB - before.rssKiB) / double(settings.stationCount));
    std::printf("%s.open_seconds %.1f s (%.0f stations/s)\n", name.c_str(), openSeconds,
                settings.stationCount / openSeconds);
    std::printf("%s.rss_before %lld KiB\n%s.rss_after %lld KiB\n", name.c_str(), before.rssKiB, name.c_str(),
                after.rssKiB);
    std::printf("%s.rss_per_connection %.1f KiB\n", name.c_str(), (after.rssKiB - before.rssKiB) / connections);
    std::printf("%s.files_before %lld\n%s.files_after %lld\n", name.c_str(), before.files, name.c_str(), after.files);
    std::printf("%s.files_per_connection %.2f\n", name.c_str(), (after.files - before.files) / connections);
    if (processesAfter > 0) {
        std::printf("%s.processes_before %lld\n%s.processes_after %lld\n", name.c_str(), processesBefore, name.c_str(),
                    processesAfter);
        std::printf("%s.processes_per_station %.1f\n", name.c_str(),
                    (processesAfter - processesBefore) / double(settings.stationCount));
    }
    std::printf("%s.idle_cpu_before %.2f %% of a core\n%s.idle_cpu_after %.2f %% of a core\n", name.c_str(), cpuBefore,
                name.c_str(), cpuAfter);
    std::printf("%s.idle_cpu_per_1000_stations %.2f %% of a core\n", name.c_str(),
                (cpuAfter - cpuBefore) * 1000.0 / settings.stationCount);
    std::fflush(stdout);

    stop = true;
    for (std::thread &thread : threads)
        thread.join();
    for (StationWorker &worker : work) {
        for (amqp_connection_state_t conn : worker.connections)
            amqp_destroy_connection(conn);
    }
    amqp_exchange_delete(admin, 1, amqp_cstring_bytes(kExchange), 0);
    closeBroker(admin);
    return 0;
}

// One station of the node-loss bench, owned by one worker thread.
struct LossStation
{
    amqp_connection_state_t conn = nullptr;
    size_t node = 0; // where it is, or tries next
    int failures = 0; // attempts since it was last connected
    Clock::time_point retryAt;
    bool lost = false; // lost its connection, not yet back
    bool heard = false; // heard the probe on its lane
};

std::string laneOf(int station)
{
    return "bench_lane." + restaurantKey(station, 2);
}

// Connects `station` to its node and builds its chain; false (nothing left
// open) when any step fails.
bool openLossStation(const Settings &settings, LossStation &station, int index)
{
    amqp_connection_state_t conn = amqp_new_connection();
    amqp_socket_t *socket = amqp_tcp_socket_new(conn);
    timeval timeout {5, 0};
    bool up = socket
        && amqp_socket_open_noblock(socket, "127.0.0.1", settings.ports[station.node], &timeout) == AMQP_STATUS_OK;
    if (up) {
        amqp_set_rpc_timeout(conn, &timeout);
        up = amqp_login(conn, "/", 0, 4096, settings.heartbeat, AMQP_SASL_METHOD_PLAIN, "guest", "guest").reply_type
            == AMQP_RESPONSE_NORMAL;
    }
    amqp_bytes_t name = amqp_empty_bytes;
    if (up) {
        amqp_channel_open(conn, 1);
        up = amqp_get_rpc_reply(conn).reply_type == AMQP_RESPONSE_NORMAL;
    }
    if (up) {
        amqp_queue_declare_ok_t *declared = amqp_queue_declare(conn, 1, amqp_empty_bytes, 0, 0, 1, 1, amqp_empty_table);
        up = declared && amqp_get_rpc_reply(conn).reply_type == AMQP_RESPONSE_NORMAL;
        if (up)
            name = amqp_bytes_malloc_dup(declared->queue);
    }
    if (up) {
        amqp_queue_bind(conn, 1, name, amqp_cstring_bytes(laneOf(index).c_str()), amqp_empty_bytes, amqp_empty_table);
        up = amqp_get_rpc_reply(conn).reply_type == AMQP_RESPONSE_NORMAL;
    }
    if (up) {
        amqp_basic_consume(conn, 1, name, amqp_empty_bytes, 0, 1, 1, amqp_empty_table);
        up = amqp_get_rpc_reply(conn).reply_type == AMQP_RESPONSE_NORMAL;
    }
    if (up) {
        amqp_channel_open(conn, 2);
        amqp_confirm_select(conn, 2);
        up = amqp_get_rpc_reply(conn).reply_type == AMQP_RESPONSE_NORMAL;
    }
    if (name.bytes)
        amqp_bytes_free(name);
    if (!up) {
        amqp_destroy_connection(conn);
        return false;
    }
    station.conn = conn;
    return true;
}

struct LossCounters
{
    std::atomic<int> up {0}; // connected stations
    std::atomic<int> lost {0}; // stations that lost their connection since the kill
    std::atomic<int> heard {0};
    std::atomic<long long> attempts {0};
    std::atomic<bool> stop {false};
};

// Reads what `station` has received; false when its connection is gone.
bool drainLossStation(LossStation &station, LossCounters &counters)
{
    for (;;) {
        amqp_maybe_release_buffers(station.conn);
        timeval none {0, 0};
        amqp_envelope_t envelope;
        const amqp_rpc_reply_t reply = amqp_consume_message(station.conn, &envelope, &none, 0);
        if (reply.reply_type == AMQP_RESPONSE_NORMAL) {
            if (!station.heard) {
                station.heard = true;
                ++counters.heard;
            }
            amqp_destroy_envelope(&envelope);
            continue;
        }
        if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && reply.library_error == AMQP_STATUS_TIMEOUT)
            return true;
        if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION
            && reply.library_error == AMQP_STATUS_UNEXPECTED_STATE) {
            amqp_frame_t frame;
            const int status = amqp_simple_wait_frame_noblock(station.conn, &frame, &none);
            if (status == AMQP_STATUS_OK)
                continue;
            return status == AMQP_STATUS_TIMEOUT;
        }
        return false;
    }
}

void lossWorker(const Settings &settings, std::vector<LossStation> &stations, const std::vector<int> &indexes,
                LossCounters &counters)
{
    auto lastBeat = Clock::now();
    while (!counters.stop.load()) {
        const auto now = Clock::now();
        for (size_t k = 0; k < indexes.size(); ++k) {
            LossStation &station = stations[size_t(indexes[k])];
            if (station.conn || now < station.retryAt)
                continue;
            ++counters.attempts;
            if (openLossStation(settings, station, indexes[k])) {
                station.failures = 0;
                station.lost = false;
                ++counters.up;
            } else {
                // The next node of its list, after the station's own wait.
                station.node = (station.node + 1) % settings.ports.size();
                station.retryAt = Clock::now() + std::chrono::milliseconds(AmqpConnection::minimumRetryDelayMs)
                    + std::chrono::milliseconds(AmqpConnection::retryJitterMs(station.failures++));
            }
        }
        std::vector<pollfd> fds;
        std::vector<int> owners;
        for (int index : indexes) {
            LossStation &station = stations[size_t(index)];
            if (!station.conn)
                continue;
            fds.push_back({amqp_get_sockfd(station.conn), POLLIN, 0});
            owners.push_back(index);
        }
        if (!fds.empty())
            ::poll(fds.data(), fds.size(), 50);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (size_t f = 0; f < fds.size(); ++f) {
            LossStation &station = stations[size_t(owners[f])];
            if (!(fds[f].revents & (POLLIN | POLLERR | POLLHUP)) && !amqp_data_in_buffer(station.conn))
                continue;
            if (drainLossStation(station, counters))
                continue;
            amqp_destroy_connection(station.conn);
            station.conn = nullptr;
            --counters.up;
            if (!station.lost) {
                station.lost = true;
                ++counters.lost;
            }
            station.node = (station.node + 1) % settings.ports.size();
            station.retryAt = Clock::now() + std::chrono::milliseconds(AmqpConnection::minimumRetryDelayMs)
                + std::chrono::milliseconds(AmqpConnection::retryJitterMs(0));
            station.failures = 1;
        }
        if (settings.heartbeat > 0 && Clock::now() - lastBeat >= std::chrono::milliseconds(settings.heartbeat * 500)) {
            lastBeat = Clock::now();
            for (int index : indexes) {
                LossStation &station = stations[size_t(index)];
                if (!station.conn)
                    continue;
                amqp_frame_t frame;
                frame.frame_type = AMQP_FRAME_HEARTBEAT;
                frame.channel = 0;
                amqp_send_frame(station.conn, &frame);
            }
        }
    }
    for (int index : indexes) {
        if (stations[size_t(index)].conn)
            amqp_destroy_connection(stations[size_t(index)].conn);
    }
}

std::string nodeAlarms(int port)
{
    std::string alarms;
    const std::string command = "rabbitmqctl -q -n zelpato-" + std::to_string(port)
        + "@localhost eval 'io:format(\"~p~n\", [rabbit_alarm:get_alarms()]).' 2>/dev/null";
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            alarms += buffer;
        pclose(pipe);
    }
    while (!alarms.empty() && (alarms.back() == '\n' || alarms.back() == ' '))
        alarms.pop_back();
    return alarms;
}

int runNodeLoss(const Settings &settings)
{
    if (settings.ports.size() != 3 || settings.brokerPids.size() != 3) {
        std::fprintf(stderr, "bench_fanout: --mode nodeloss needs three --ports and three --broker-pids\n");
        return 2;
    }
    const int count = settings.stationCount;
    const std::string name = "nodeloss." + std::to_string(count);
    amqp_connection_state_t admin = connectBroker(settings.ports[1]);
    for (int station = 0; station < count; station += 2) {
        amqp_exchange_declare(admin, 1, amqp_cstring_bytes(laneOf(station).c_str()), amqp_cstring_bytes("fanout"), 0, 1,
                              0, 0, amqp_empty_table);
        if (!ok(amqp_get_rpc_reply(admin), "exchange.declare"))
            return 1;
    }

    std::vector<LossStation> stations(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        stations[size_t(i)].node = size_t(i) % 3;
    LossCounters counters;
    const int workers = std::max(1, settings.workers);
    std::vector<std::vector<int>> shares(static_cast<size_t>(workers));
    for (int i = 0; i < count; ++i)
        shares[size_t(i % workers)].push_back(i);
    const auto openStart = Clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back(lossWorker, std::cref(settings), std::ref(stations), std::cref(shares[size_t(w)]),
                             std::ref(counters));
    while (counters.up.load() < count && Clock::now() - openStart < std::chrono::minutes(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double openSeconds = std::chrono::duration<double>(Clock::now() - openStart).count();
    std::printf("%s.open_seconds %.1f s (%.0f stations/s)\n", name.c_str(), openSeconds, count / openSeconds);
    std::fflush(stdout);
    const auto finish = [&] {
        counters.stop = true;
        for (std::thread &thread : threads)
            thread.join();
        for (int station = 0; station < count; station += 2)
            amqp_exchange_delete(admin, 1, amqp_cstring_bytes(laneOf(station).c_str()), 0);
        closeBroker(admin);
    };
    if (counters.up.load() < count) {
        std::printf("%s.opened %d of %d after %lld attempts\n", name.c_str(), counters.up.load(), count,
                    counters.attempts.load());
        finish();
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const NodeUse before1 = nodeUse(settings.brokerPids[1]);
    const NodeUse before2 = nodeUse(settings.brokerPids[2]);
    const int onFirst = (count + 2) / 3;

    // The first node goes, as with a power cut.
    const auto kill = Clock::now();
    ::kill(settings.brokerPids[0], SIGKILL);
    const long long attemptsBefore = counters.attempts.load();
    long long peak1 = before1.rssKiB;
    long long peak2 = before2.rssKiB;
    double backSeconds = -1;
    while (Clock::now() - kill < std::chrono::minutes(3)) {
        peak1 = std::max(peak1, nodeUse(settings.brokerPids[1]).rssKiB);
        peak2 = std::max(peak2, nodeUse(settings.brokerPids[2]).rssKiB);
        if (counters.lost.load() >= onFirst && counters.up.load() == count) {
            backSeconds = std::chrono::duration<double>(Clock::now() - kill).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const NodeUse after1 = nodeUse(settings.brokerPids[1]);
    const NodeUse after2 = nodeUse(settings.brokerPids[2]);
    const double stormSeconds = std::chrono::duration<double>(Clock::now() - kill).count();
    const long long ticks = sysconf(_SC_CLK_TCK);
    std::printf("%s.lost %d stations (on the killed node %d)\n", name.c_str(), counters.lost.load(), onFirst);
    std::printf("%s.back_seconds %.1f s\n", name.c_str(), backSeconds);
    std::printf("%s.attempts %lld (%.2f per lost station)\n", name.c_str(), counters.attempts.load() - attemptsBefore,
                double(counters.attempts.load() - attemptsBefore) / std::max(1, counters.lost.load()));
    std::printf("%s.survivor_rss_before %lld KiB, %lld KiB\n", name.c_str(), before1.rssKiB, before2.rssKiB);
    std::printf("%s.survivor_rss_peak %lld KiB, %lld KiB\n", name.c_str(), peak1, peak2);
    std::printf("%s.survivor_cpu_during %.0f %%, %.0f %% of a core\n", name.c_str(),
                100.0 * double(after1.cpuTicks - before1.cpuTicks) / double(ticks) / stormSeconds,
                100.0 * double(after2.cpuTicks - before2.cpuTicks) / double(ticks) / stormSeconds);
    std::printf("%s.survivor_alarms %s | %s\n", name.c_str(), nodeAlarms(settings.ports[1]).c_str(),
                nodeAlarms(settings.ports[2]).c_str());
    std::fflush(stdout);

    // Every station hears its lane again.
    for (int station = 0; station < count; station += 2) {
        amqp_basic_publish(admin, 1, amqp_cstring_bytes(laneOf(station).c_str()), amqp_empty_bytes, 0, 0, nullptr,
                           amqp_cstring_bytes("instancia:1:sonda:1"));
    }
    const auto probe = Clock::now();
    while (counters.heard.load() < count && Clock::now() - probe < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::printf("%s.heard %d of %d stations, %.1f s after the kill\n", name.c_str(), counters.heard.load(), count,
                std::chrono::duration<double>(Clock::now() - kill).count());
    std::fflush(stdout);

    finish();
    return backSeconds >= 0 && counters.heard.load() == count ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port")
            settings.ports = {std::atoi(argv[i + 1])};
        else if (option == "--ports")
            settings.ports = parseRates(argv[i + 1]);
        else if (option == "--queues")
            settings.queues = std::atoi(argv[i + 1]);
        else if (option == "--mode") {
            settings.topic = std::string(argv[i + 1]) == "topic";
            settings.stations = std::string(argv[i + 1]) == "stations";
            settings.nodeLoss = std::string(argv[i + 1]) == "nodeloss";
        } else if (option == "--per-restaurant")
            settings.perRestaurant = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--publishers")
            settings.publishers = std::atoi(argv[i + 1]);
        else if (option == "--targets")
            settings.targets = parseRates(argv[i + 1]);
        else if (option == "--step-seconds")
            settings.stepSeconds = std::atoi(argv[i + 1]);
        else if (option == "--label")
            settings.label = argv[i + 1];
        else if (option == "--stations")
            settings.stationCount = std::atoi(argv[i + 1]);
        else if (option == "--broker-pid")
            settings.brokerPid = std::atoi(argv[i + 1]);
        else if (option == "--node")
            settings.node = argv[i + 1];
        else if (option == "--idle-seconds")
            settings.idleSeconds = std::atoi(argv[i + 1]);
        else if (option == "--heartbeat")
            settings.heartbeat = std::atoi(argv[i + 1]);
        else if (option == "--connections-per-station")
            settings.connectionsPerStation = std::atoi(argv[i + 1]) == 1 ? 1 : 2;
        else if (option == "--broker-pids")
            settings.brokerPids = parseRates(argv[i + 1]);
        else if (option == "--workers")
            settings.workers = std::atoi(argv[i + 1]);
    }
    if (settings.ports.empty()) {
        std::fprintf(stderr, "bench_fanout: no port\n");
        return 2;
    }
    if (settings.nodeLoss)
        return runNodeLoss(settings);
    return settings.stations ? runStations(settings) : runDeliveries(settings);
}
