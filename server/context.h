#pragma once

// What every route module of the local backend works with. A module is a function
// `void registerXxxRoutes(ServerContext& ctx)` in its own server/routes_<area>.cpp, declared
// below and called from main.cpp; it registers its paths on `ctx.server`, keeps records through
// `ctx.store` (or its own tables through `ctx.db`, created with CREATE TABLE IF NOT EXISTS in its
// register function) and clears any state it keeps outside the database in `ctx.control.onReset`.
#include "router.h"

#include <optional>
#include <string>
#include <utility>

class Db;
class Store;
class ControlState;
class Pipeline;

struct ServerSettings {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string dbPath = "qrd-backend.sqlite";
    bool testControl = false;
    // The Firebase stand-in answers as a project with e-mail enumeration protection (the default
    // of new projects): one answer for a wrong address and a wrong password, and a password reset
    // for an unknown address that looks sent.
    bool emailEnumerationProtection = true;
};

struct ServerContext {
    // The routes (router.h); every other setting of the HTTP server is made where it is built.
    Router& server;
    Db& db;
    Store& store;
    ControlState& control;
    const ServerSettings& settings;
    Pipeline& pipeline;
};

// Route modules, in the order main.cpp registers them.
void registerControlRoutes(ServerContext& ctx);
void registerHealthRoutes(ServerContext& ctx);
void registerFirebaseRoutes(ServerContext& ctx);
// The Firestore stand-in's writes (a commit, a document's PATCH), by method and path as the
// router reads them; and who may send one: nullopt for a signed-in account (its Authorization
// header's credential taken) that the path leaves to go on, else the status and body its routes
// answer (403 without a credential or for a document not the caller's own, 401 for a credential
// not valid). Reads what was last committed.
bool isFirestoreWrite(const std::string& method, const std::string& path);
std::optional<std::pair<int, std::string>> refusedFirestoreWriter(ServerContext& ctx, const std::string& method,
                                                                  const std::string& path,
                                                                  const std::optional<std::string>& authorization);
void registerBulkImportRoutes(ServerContext& ctx);
void registerWhatsAppRoutes(ServerContext& ctx);
void registerUpdateRoutes(ServerContext& ctx);
void registerBodyLimits(ServerContext& ctx);
void registerAuthGuard(ServerContext& ctx);
void registerSalesRoutes(ServerContext& ctx);
void registerIdempotency(ServerContext& ctx);
void registerReadOnlyRequests(ServerContext& ctx);
void registerImportAdmission(ServerContext& ctx);
void registerUserRoutes(ServerContext& ctx);
void registerLoginRoutes(ServerContext& ctx);
void registerDashboardRoutes(ServerContext& ctx);
void registerCustomerRoutes(ServerContext& ctx);
void registerStockListRoutes(ServerContext& ctx);
void registerSerialRoutes(ServerContext& ctx);
void registerRepairRoutes(ServerContext& ctx);
void registerVendorRoutes(ServerContext& ctx);
void registerFinancialAuditRoutes(ServerContext& ctx);
void registerProductPerformanceRoutes(ServerContext& ctx);
void registerCollectionRoutes(ServerContext& ctx);
