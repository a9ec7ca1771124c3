-- AND and OR read their left side first and stop once it settles the answer, so a
-- condition can guard the one after it.

-- case: and-guards-division
SELECT count(*) AS n FROM diffs WHERE files_changed > 0 AND insertions / files_changed > 50;

-- case: or-guards-division
SELECT count(*) AS n FROM diffs WHERE files_changed = 0 OR insertions / files_changed > 50;

-- case: nested-guard
SELECT count(*) AS n FROM diffs WHERE (removals > 0 AND insertions / removals > 10) OR (removals = 0 AND insertions > 10);

-- case: guard-in-selection
SELECT commit_id, files_changed > 0 AND insertions / files_changed > 100 AS big FROM diffs
WHERE author_name = 'Oran Agra' ORDER BY commit_id LIMIT 30;

-- case: guard-in-case
SELECT count(*) AS n FROM diffs WHERE CASE WHEN removals = 0 THEN false ELSE insertions / removals > 3 END;

-- case: guard-in-having
SELECT author_name, count(*) AS n FROM diffs GROUP BY author_name
HAVING sum(files_changed) > 0 AND sum(insertions) / sum(files_changed) > 200 ORDER BY author_name;

-- case: guard-in-join-on
-- A condition that may fail makes the join try every pair (docs/language.md, EXPLAIN): small tables.
SELECT t.name FROM tags t JOIN commits c ON c.commit_id = t.commit_id AND c.parents_count > 0 AND 4 / c.parents_count > 2;

-- case: guard-text-cast
-- postgres: SELECT name FROM tags WHERE name ~ '^[0-9]' AND CAST(left(name, 1) AS int) >= 7 ORDER BY name;
SELECT name FROM tags WHERE name REGEXP '^[0-9]' AND CAST(left(name, 1) AS Int) >= 7 ORDER BY name;

-- case: guard-with-null-left
SELECT count(*) AS n FROM tags t LEFT JOIN commits c ON c.commit_id = t.commit_id
WHERE c.parents_count > 0 AND 10 / c.parents_count > 1;

-- case: guard-or-null-left
SELECT count(*) AS n FROM tags t LEFT JOIN commits c ON c.commit_id = t.commit_id
WHERE c.parents_count IS NULL OR 10 / (c.parents_count + 1) > 4;

-- case: not-over-or-guard
SELECT count(*) AS n FROM diffs WHERE NOT (removals = 0 OR insertions / removals < 3);

-- case: guard-in-window-order
SELECT commit_id, rank() OVER (ORDER BY CASE WHEN removals > 0 AND insertions / removals > 2 THEN 1 ELSE 0 END, commit_id) AS r
FROM diffs ORDER BY commit_id LIMIT 50;

-- case: two-guards-chained
SELECT count(*) AS n FROM diffs
WHERE removals > 0 AND insertions / removals > 2 AND files_changed > 0 AND insertions / files_changed > 10;
