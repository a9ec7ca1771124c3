-- The fault shapes first reported against the redis history: each query here once
-- answered wrongly (expected answers on that history in the notes).

-- case: having-exists-correlated
-- redis: Oran Agra 540, antirez 6024, Yossi Gottlieb 218
SELECT author_name, count(*) AS n FROM commits c GROUP BY author_name
HAVING EXISTS (SELECT 1 FROM tags t WHERE t.tagger_name = c.author_name);

-- case: exists-selection
-- redis: 21 rows
SELECT t.commit_id AS cid FROM tags t WHERE EXISTS (SELECT 1 FROM commits c WHERE c.commit_id = t.commit_id);

-- case: exists-in-selection
SELECT t.name, EXISTS (SELECT 1 FROM commits c WHERE c.commit_id = t.commit_id) AS reachable FROM tags t;

-- case: exists-in-order-by
SELECT t.name FROM tags t
ORDER BY EXISTS (SELECT 1 FROM commits c WHERE c.commit_id = t.commit_id), t.name;

-- case: exists-grouped
SELECT EXISTS (SELECT 1 FROM commits c WHERE c.commit_id = t.commit_id) AS reachable, count(*) AS n
FROM tags t GROUP BY EXISTS (SELECT 1 FROM commits c WHERE c.commit_id = t.commit_id);

-- case: not-exists-selection
SELECT t.name FROM tags t WHERE NOT EXISTS (SELECT 1 FROM commits c WHERE c.commit_id = t.commit_id);

-- case: case-int-float-where
-- redis: 1433
SELECT count(*) AS n FROM commits WHERE CASE WHEN parents_count = 2 THEN 2 ELSE 1.0 END = 2;

-- case: case-ratio-where
-- redis: 279
SELECT count(*) AS n FROM diffs
WHERE CASE WHEN files_changed = 0 THEN 0 ELSE insertions * 1.0 / files_changed END > 100;

-- case: case-ratio-order-by
SELECT commit_id, CASE WHEN files_changed = 0 THEN 0 ELSE insertions * 1.0 / files_changed END AS r
FROM diffs ORDER BY r DESC, commit_id LIMIT 40;

-- case: case-ratio-order-by-ascending
SELECT commit_id, CASE WHEN files_changed = 0 THEN 0 ELSE insertions * 1.0 / files_changed END AS r
FROM diffs WHERE insertions < 5 ORDER BY r, commit_id LIMIT 40;

-- case: case-ratio-rank
SELECT commit_id, rank() OVER (ORDER BY CASE WHEN files_changed = 0 THEN 0 ELSE insertions * 1.0 / files_changed END DESC) AS place
FROM diffs ORDER BY place, commit_id LIMIT 60;

-- case: case-ratio-running-sum
SELECT commit_id, sum(insertions)
  OVER (ORDER BY CASE WHEN files_changed = 0 THEN 0 ELSE insertions * 1.0 / files_changed END, commit_id) AS running
FROM diffs ORDER BY running DESC, commit_id LIMIT 20;

-- case: case-ratio-running-float-sum
-- differs: docs/functions.md, sum(Int) -> Int: a sum of Floats is refused
SELECT commit_id, sum(CASE WHEN files_changed = 0 THEN 0 ELSE insertions * 1.0 / files_changed END)
  OVER (ORDER BY datetime, commit_id) AS running
FROM diffs ORDER BY datetime DESC, commit_id LIMIT 20;

-- case: case-mixed-dense-rank-partition
SELECT author_name, commit_id,
  dense_rank() OVER (PARTITION BY author_name ORDER BY CASE WHEN parents_count = 2 THEN 2 ELSE 1.5 END, datetime) AS k
FROM commits WHERE author_name = 'Oran Agra' ORDER BY k, commit_id LIMIT 30;

-- case: exact-in-int-float
-- differs: docs/language.md, "Which values are one value": IN tells the Int 2^53 + 1 from the Float 2^53, PostgreSQL compares bigint with float8 as float8
-- postgres: SELECT 9007199254740993 IN (9007199254740992::float8) AS found, 9007199254740992 IN (9007199254740992::float8) AS exact;
SELECT 9007199254740993 IN (9007199254740992.0) AS found, 9007199254740992 IN (9007199254740992.0) AS exact;

-- case: join-int-float-meets
-- postgres: SELECT count(*) AS n FROM (SELECT 9007199254740993 AS i) a JOIN (SELECT 9007199254740992::float8 AS f) b ON a.i = b.f;
SELECT count(*) AS n FROM (SELECT 9007199254740993 AS i) a JOIN (SELECT 9007199254740992.0 AS f) b ON a.i = b.f;

-- case: group-by-day
-- redis: 3162
SELECT count(*) AS days FROM (SELECT date(datetime) AS d FROM commits GROUP BY date(datetime)) x;

-- case: day-equals-text
-- redis: 10
SELECT count(*) AS n FROM commits WHERE date(datetime) = '2019-03-18';

-- case: guard-and
-- redis: 11351
SELECT count(*) AS n FROM diffs WHERE insertions > 0 AND 1000 / insertions > 5;

-- case: guard-or
SELECT count(*) AS n FROM diffs WHERE insertions = 0 OR 1000 / insertions > 5;
