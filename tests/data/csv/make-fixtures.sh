#!/usr/bin/env bash
# Writes the text-table fixtures again (README.md says how each was made). Needs keepassxc-cli
# (Debian package keepassxc), sqlite3 and Debian's /usr/bin/python3; not run by the build or the
# tests, which read the committed files.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# KeePassXC: a throw-away database of invented entries, exported as CSV.
pass='essai-fixture'
printf '%s\n%s\n' "$pass" "$pass" | keepassxc-cli db-create -q -p -t 100 "$work/f.kdbx"
printf '%s\n' "$pass" | keepassxc-cli mkdir -q "$work/f.kdbx" Banque
printf '%s\n%s\n' "$pass" 'Mot "de" passe;1' | keepassxc-cli add -q -p -u 'alice.martin@exemple.fr' \
  --url 'https://banque.exemple.fr/connexion' --notes 'Code client : 0042
Agence de Lyon, 2e étage' "$work/f.kdbx" 'Banque/Crédit Mutuel'
printf '%s\n%s\n' "$pass" 'été,très=à' | keepassxc-cli add -q -p -u 'amartin' \
  --url 'https://impots.exemple.gouv.fr' "$work/f.kdbx" 'Impôts'
printf '%s\n%s\n' "$pass" '  espaces  ' | keepassxc-cli add -q -p -u 'élève' --notes 'Noël' "$work/f.kdbx" 'École'
printf '%s\n' "$pass" | keepassxc-cli export -q -f csv "$work/f.kdbx" > keepassxc-export.csv

# sqlite3: a tab-separated listing with a header line.
sqlite3 -header -tabs "$work/t.db" <<'SQL' > sqlite3-tabs.tsv
CREATE TABLE comptes(site TEXT, identifiant TEXT, "mot de passe" TEXT, note TEXT);
INSERT INTO comptes VALUES ('Fnac', 'lucie@exemple.fr', 'x;y,z|w', 'carte fidélité');
INSERT INTO comptes VALUES ('SNCF Connect', 'lucie.b', 'ab"cd', '');
INSERT INTO comptes VALUES ('Mutuelle', '0123456', 'pâquerette', 'n° adhérent');
SELECT * FROM comptes;
SQL

/usr/bin/python3 - <<'PY'
import csv

rows = [
    ["Libellé", "Identifiant", "Mot de passe", "Montant", "Remarque"],
    ["Électricité", "jean.dupont", "Fenêtre;42", "12,50 €", "œuvre « été »"],
    ["Théâtre", "jdupont", 'a"b', "0,99", "très bien\nà revoir"],
    ["Boîte mail", "jean@exemple.fr", "déjà vu", "", "Ça marche"],
]
# As a French spreadsheet saves "CSV (point-virgule)": Windows-1252, semicolons, CR LF.
with open("python-semicolon-cp1252.csv", "w", encoding="cp1252", newline="") as f:
    csv.writer(f, delimiter=";", lineterminator="\r\n").writerows(rows)
# UTF-16 text with a byte-order mark, tab-separated as "Unicode text" exports are.
with open("python-utf16-bom.txt", "w", encoding="utf-16", newline="") as f:
    csv.writer(f, dialect="excel-tab").writerows(rows + [["Emoji 🔑", "x", "y", "", "z"]])
PY
