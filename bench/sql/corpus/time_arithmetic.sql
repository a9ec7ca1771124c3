-- Dates and times: differences of days and moments, epochs of intervals, days as keys.

-- case: date-minus-date-literals
SELECT '2024-03-01'::Date - '2024-01-01'::Date AS days, '2024-01-01'::Date - '2024-03-01'::Date AS back;

-- case: datetime-minus-datetime-literals
-- differs: docs/language.md, Types and casts: an Interval's text form (`-60 day`, no plural below 2)
SELECT '2024-03-01 10:00:00'::DateTime - '2024-01-01 00:00:00'::DateTime AS forward,
       '2024-01-01 00:00:00'::DateTime - '2024-03-01 10:00:00'::DateTime AS backward;

-- case: datetime-minus-short
SELECT '2024-01-01 10:00:05'::DateTime - '2024-01-01 10:00:00'::DateTime AS secs,
       '2024-01-02 00:00:00'::DateTime - '2024-01-01 00:00:00'::DateTime AS one_day;

-- case: datetime-minus-fraction
-- differs: docs/language.md, Types and casts: a DateTime holds whole seconds
-- postgres: SELECT '2024-01-01 10:00:00'::timestamp - '2024-01-01 10:00:01.5'::timestamp AS d;
SELECT '2024-01-01 10:00:00'::DateTime - '2024-01-01 10:00:01.5'::DateTime AS d;

-- case: commit-minus-author-time
SELECT commit_id, datetime - author_datetime AS delay FROM commits
WHERE datetime - author_datetime > INTERVAL '300 days' ORDER BY commit_id;

-- case: epoch-of-span
SELECT extract(epoch FROM max(datetime) - min(datetime)) AS seconds FROM commits;

-- case: epoch-of-span-per-author
SELECT author_name, extract(epoch FROM max(datetime) - min(datetime)) AS seconds FROM commits
GROUP BY author_name HAVING count(*) > 200 ORDER BY author_name;

-- case: epoch-of-interval-literals
-- postgres: SELECT extract(epoch FROM INTERVAL '1 year') AS y, extract(epoch FROM INTERVAL '2 months') AS m, extract(epoch FROM INTERVAL '3 days 04:05:06') AS d, extract(epoch FROM INTERVAL '90 minutes') AS mi;
SELECT extract(epoch FROM INTERVAL '1 year') AS y, extract(epoch FROM INTERVAL '2 mons') AS m,
       extract(epoch FROM INTERVAL '3 days 04:05:06') AS d, extract(epoch FROM INTERVAL '90 minutes') AS mi;

-- case: interval-fields
SELECT extract(day FROM '2024-03-01 10:20:30'::DateTime - '2024-01-01'::DateTime) AS d,
       extract(hour FROM '2024-03-01 10:20:30'::DateTime - '2024-01-01'::DateTime) AS h,
       extract(minute FROM '2024-03-01 10:20:30'::DateTime - '2024-01-01'::DateTime) AS m;

-- case: epoch-of-datetime
SELECT commit_id, extract(epoch FROM datetime) AS e FROM commits ORDER BY datetime, commit_id LIMIT 5;

-- case: days-between-commits
SELECT commit_id, date(datetime) - date(author_datetime) AS days FROM commits
WHERE date(datetime) - date(author_datetime) > 100 ORDER BY days DESC, commit_id;

-- case: date-plus-days
SELECT date(datetime) + 7 AS week_later, date(datetime) - 1 AS day_before FROM commits
WHERE date(datetime) = '2019-03-18' ORDER BY week_later;

-- case: group-by-day-top
SELECT date(datetime) AS day, count(*) AS n FROM commits GROUP BY date(datetime)
ORDER BY n DESC, day LIMIT 15;

-- case: day-between
SELECT count(*) AS n FROM commits WHERE date(datetime) BETWEEN '2019-03-01' AND '2019-03-31';

-- case: day-in-list
SELECT count(*) AS n FROM commits WHERE date(datetime) IN ('2019-03-18', '2020-04-30', '2010-01-01');

-- case: datetime-day-literal-midnight
SELECT count(*) AS n FROM commits WHERE datetime >= '2023-01-01' AND datetime < '2023-02-01';

-- case: span-between-releases
SELECT t.name, t.tagger_date - c.datetime AS wait FROM tags t JOIN commits c ON c.commit_id = t.commit_id
WHERE t.tagger_date IS NOT NULL ORDER BY t.name LIMIT 30;

-- case: interval-compare-order
SELECT commit_id FROM commits WHERE author_datetime < datetime
ORDER BY datetime - author_datetime DESC, commit_id LIMIT 10;

-- case: max-gap-window
SELECT commit_id, datetime - lag(datetime) OVER (ORDER BY datetime, commit_id) AS gap FROM commits
ORDER BY gap DESC NULLS LAST, commit_id LIMIT 10;

-- case: date-trunc-month
SELECT date_trunc('month', datetime) AS m, count(*) AS n FROM commits
WHERE datetime >= '2020-01-01' GROUP BY date_trunc('month', datetime) ORDER BY m LIMIT 12;

-- case: extract-parts
SELECT extract(year FROM datetime) AS y, extract(quarter FROM datetime) AS q, count(*) AS n FROM commits
GROUP BY extract(year FROM datetime), extract(quarter FROM datetime) ORDER BY y, q;

-- case: dow-doy
SELECT extract(dow FROM datetime) AS dow, count(*) AS n FROM commits GROUP BY extract(dow FROM datetime) ORDER BY dow;

-- case: week-doy-dow-at-year-ends
SELECT extract(week FROM datetime) AS w, extract(doy FROM datetime) AS d, extract(dow FROM datetime) AS i FROM commits
WHERE date(datetime) IN ('2021-01-01', '2020-12-31', '2019-12-30', '2021-01-03') ORDER BY w, d;

-- case: date-trunc-week
SELECT date_trunc('week', datetime) AS w, count(*) AS n FROM commits WHERE datetime >= '2024-01-01'
GROUP BY date_trunc('week', datetime) ORDER BY w;

-- case: interval-parts-and-epochs
SELECT extract(epoch FROM INTERVAL '1 mons') AS a, extract(epoch FROM INTERVAL '-1 day 02:00:00') AS b,
       extract(hour FROM INTERVAL '90 minutes') AS c, extract(minute FROM INTERVAL '90 minutes') AS d;
