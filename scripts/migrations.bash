# Sourced by scripts/db and scripts/cluster: brings a database up to date the way
# `tarnwell --migrate` does, with the server's own command-line client.
#   apply_migrations CLIENT_FUNCTION DATABASE
# CLIENT_FUNCTION runs the mariadb client as the server's administrator, taking the client's
# arguments. Every file of sql/migrations/ that the record table does not name is run in
# order and then recorded; the first failure stops the loop and the caller's script (set -e).
apply_migrations() {
  local client=$1 db=$2 f name done_list
  done_list=$("$client" -N --default-character-set=utf8mb4 "$db" \
    -e "SELECT name FROM tarnwell_migration" 2>/dev/null || true)
  for f in "$ROOT"/sql/migrations/[0-9][0-9][0-9]-*.sql; do
    name=$(basename "$f")
    if grep -qxF "$name" <<<"$done_list"; then continue; fi
    "$client" --default-character-set=utf8mb4 "$db" < "$f"
    "$client" --default-character-set=utf8mb4 "$db" -e "INSERT INTO tarnwell_migration (name, applied_at, applied_by)
      VALUES ('$name', NOW(), CURRENT_USER())
      ON DUPLICATE KEY UPDATE applied_at = NOW(), applied_by = CURRENT_USER()"
  done
}
