-- written by the preferences store of commit d079306 (three answers for shop-1 of /api/prescriptions: a page, a search for "Amna", order o1)
PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE kv (key TEXT PRIMARY KEY, kind TEXT NOT NULL, value TEXT);
INSERT INTO kv VALUES('http_cache_/api/prescriptions_{"user_id":"shop-1","page":1,"limit":10}','string','{"data":[{"id":"o2","user_id":"shop-1","name":"Bilal","contact_number":"03007654321","serial":"2","total_amount":1800,"status":"pending","version":1,"created_at":"2026-12-18T13:49:39.785Z"},{"id":"o1","user_id":"shop-1","name":"Amna","contact_number":"03001234567","serial":"1","total_amount":2500,"status":"pending","version":1,"created_at":"2026-12-18T13:49:39.757Z"}],"total":2,"pageInfo":{"total":2,"page":1,"limit":10}}');
INSERT INTO kv VALUES('http_cache_/api/prescriptions_{"user_id":"shop-1","q":"Amna"}','string','{"data":[{"id":"o1","user_id":"shop-1","name":"Amna","contact_number":"03001234567","serial":"1","total_amount":2500,"status":"pending","version":1,"created_at":"2026-12-18T13:49:39.757Z"}],"total":1,"pageInfo":{"total":1,"page":1,"limit":10000}}');
INSERT INTO kv VALUES('http_cache_/api/prescriptions/o1_','string','{"id":"o1","user_id":"shop-1","name":"Amna","contact_number":"03001234567","serial":"1","total_amount":2500,"status":"pending","version":1,"created_at":"2026-12-18T13:49:39.757Z"}');
CREATE TABLE list_items (key TEXT NOT NULL, pos INTEGER NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key, pos));
COMMIT;
