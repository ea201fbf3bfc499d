#!/usr/bin/env bash
# Writes one shop's day through a backend's own routes and dumps its database as SQL text:
#   write_shop.sh path/to/qrd-server out.sql [day|cancelled-orders|money-lines|sale-lines|order-payments]
# "day" (the default) writes a vendor, its ledger, stock, an order, a sale and a repair job;
# "cancelled-orders" a frame and a lens, 5 of each, and two orders that name both, the second
# then cancelled; "money-lines" a glasses order that takes a frame and a lens, the money paid on
# it (an advance, an advance given back), a repair job's charges and a sale of two cloths; "sale-lines" a product, 10 in stock, and a sale of two lines of it (2 and 3); "order-payments" a glasses order of 500 (serial 21) with sales
# of 300 and 100 whose type and serial are spelt otherwise (serial 21 as a number; " Prescription",
# "21 "), and a repair job of 900 (serial R6, advance 300 never recorded) with a sale of 100 typed
# "Repairing", serial "R6 ". The dumps here were written so by the backends of earlier versions (each file's
# first line names the commit); test_stored_databases starts today's backend on each of them.
set -euo pipefail
server="$1"; out="$2"; shop_day="${3:-day}"
dir="$(mktemp -d)"; trap 'kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
"$server" --port 0 --test-control --db "$dir/shop.sqlite" >"$dir/log" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q 'QRD-SERVER LISTENING' "$dir/log" && break; sleep 0.1; done
port="$(sed -n 's/.*QRD-SERVER LISTENING \([0-9]*\).*/\1/p' "$dir/log")"
b="http://127.0.0.1:$port"
token="$(curl -sf -X POST "$b/__control/token" -H 'Content-Type: application/json' -d '{"uid":"shop"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["idToken"])')"
post() { curl -sSf -X POST "$b$1" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' -d "$2" >/dev/null; }
put() { curl -sSf -X PUT "$b$1" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' -d "$2" >/dev/null; }
if [ "$shop_day" = money-lines ]; then
post /api/inventory/frames '{"id":"F7","user_id":"shop","brand":"Ray","model":"R7","stock_quantity":4,"purchase_price":400,"selling_price":900}'
post /api/inventory/lens '{"id":"L7","user_id":"shop","brand":"Zeiss","type":"Single vision","sph":"-1.00","quantity":6,"purchase_price":300,"price":1500}'
post /api/inventory/products '{"id":"P7","user_id":"shop","name":"Cloth","category":"Cases","quantity":10,"purchase_price":20,"selling_price":50}'
post /api/prescriptions '{"id":"o7","user_id":"shop","name":"Amna","contact_number":"03001234567","serial":"7","frame_id":"F7","lens_id":"L7","total_amount":3000,"advance_amount":1000,"balance":2000,"status":"pending"}'
post /api/sales '{"id":"m1","user_id":"shop","name":"Amna","serial":"7","type":"prescription","amount":1000,"date":"2026-12-10 11:00:00","products_json":"[{\"product\":\"Prescription Frame & Lens (Advance Deposit)\",\"amount\":1000,\"quantity\":1}]"}'
post /api/sales '{"id":"m2","user_id":"shop","name":"Amna","serial":"7","type":"prescription","amount":-200,"date":"2026-12-11 11:00:00","products_json":"[{\"product\":\"Prescription Frame & Lens (Advance Refund)\",\"amount\":-200,\"quantity\":1}]"}'
post /api/sales '{"id":"m3","user_id":"shop","name":"Bilal","serial":"3","type":"repairing","amount":500,"date":"2026-12-11","products_json":"[{\"product\":\"Repairing Charges\",\"amount\":\"500.0\"}]"}'
post /api/sales '{"id":"m4","user_id":"shop","name":"Walk-in","type":"product","amount":100,"date":"2026-12-12T10:00:00.000","products_json":"[{\"id\":\"P7\",\"inventory_type\":\"product\",\"product\":\"Cloth\",\"amount\":50,\"quantity\":2}]"}'
elif [ "$shop_day" = cancelled-orders ]; then
post /api/inventory/frames '{"id":"F5","user_id":"shop","brand":"Ray","model":"R5","stock_quantity":5,"purchase_price":400,"selling_price":900}'
post /api/inventory/lens '{"id":"L5","user_id":"shop","brand":"Zeiss","type":"Single vision","sph":"-1.00","quantity":5,"price":1500}'
post /api/prescriptions '{"id":"o1","user_id":"shop","name":"Amna","contact_number":"03001234567","serial":"1","frame_id":"F5","lens_id":"L5","total_amount":2500,"advance":1000,"balance":1500,"status":"pending"}'
post /api/prescriptions '{"id":"o2","user_id":"shop","name":"Bilal","contact_number":"03007654321","serial":"2","frame_id":"F5","lens_id":"L5","total_amount":2500,"advance":0,"balance":2500,"status":"pending"}'
put /api/prescriptions/o2 '{"status":"cancelled"}'
elif [ "$shop_day" = order-payments ]; then
post /api/prescriptions '{"id":"o21","user_id":"shop","name":"Amna","serial":"21","total_amount":500,"advance_amount":300,"balance":200,"status":"pending"}'
post /api/sales '{"id":"p1","user_id":"shop","name":"Amna","serial":21,"type":"prescription","amount":300,"products_json":"[{\"product\":\"Advance\",\"amount\":300}]"}'
post /api/sales '{"id":"p2","user_id":"shop","name":"Amna","serial":"21 ","type":" Prescription","amount":100,"products_json":"[{\"product\":\"Advance\",\"amount\":100}]"}'
post /api/repairing '{"id":"r6","user_id":"shop","name":"Faisal","serial":"R6","total_amount":"900","advance_amount":"300","balance":"600","status":"pending"}'
post /api/sales '{"id":"p3","user_id":"shop","name":"Faisal","serial":"R6 ","type":"Repairing","amount":100,"products_json":"[{\"product\":\"Repairing Charges\",\"amount\":100}]"}'
elif [ "$shop_day" = sale-lines ]; then
post /api/inventory/products '{"id":"P1","user_id":"shop","name":"Case","category":"Cases","quantity":10,"purchase_price":50,"selling_price":120}'
post /api/sales '{"id":"s1","user_id":"shop","name":"Walk-in","type":"product","amount":600,"products_json":"[{\"id\":\"P1\",\"inventory_type\":\"product\",\"product\":\"Case\",\"category\":\"Cases\",\"amount\":240,\"quantity\":2},{\"id\":\"P1\",\"inventory_type\":\"product\",\"product\":\"Case\",\"category\":\"Cases\",\"amount\":360,\"quantity\":3}]"}'
else
post /api/vendors '{"id":"lab","user_id":"shop","name":"City Lab","opening_balance":1000}'
post /api/vendors/ledger '{"id":"e1","user_id":"shop","vendor_id":"lab","transaction_type":"Purchase","amount":250,"date":"2026-12-01T10:00:00","description":"Order 1"}'
post /api/vendors/ledger '{"id":"e2","user_id":"shop","vendor_id":"lab","transaction_type":"Payment","amount":100,"date":"2026-12-02T10:00:00"}'
post /api/inventory/frames '{"id":"F1","user_id":"shop","brand":"Ray","model":"R1","stock_quantity":3,"purchase_price":400,"selling_price":900}'
post /api/inventory/products '{"id":"P1","user_id":"shop","name":"Case","category":"Cases","quantity":10,"purchase_price":50,"selling_price":120}'
post /api/prescriptions '{"id":"o1","user_id":"shop","name":"Amna","contact_number":"03001234567","serial":"1","frame_id":"F1","total_amount":2500,"advance":1000,"balance":1500,"status":"pending"}'
post /api/sales '{"id":"s1","user_id":"shop","name":"Walk-in","type":"product","amount":240,"products_json":"[{\"id\":\"P1\",\"inventory_type\":\"product\",\"product\":\"Case\",\"category\":\"Cases\",\"amount\":120,\"quantity\":2}]"}'
post /api/repairing '{"id":"r1","user_id":"shop","name":"Bilal","contact_number":"03007654321","serial":"1","total_amount":300,"advance":100,"balance":200,"status":"pending"}'
fi
kill "$pid"; wait "$pid" 2>/dev/null || true
{
  echo "-- written by qrd-server of commit ${COMMIT:-unknown} through write_shop.sh $shop_day"
  echo "PRAGMA user_version = $(sqlite3 "$dir/shop.sqlite" 'PRAGMA user_version');"
  sqlite3 "$dir/shop.sqlite" .dump
} >"$out"
