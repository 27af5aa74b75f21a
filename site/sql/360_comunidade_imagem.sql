-- A community's picture is a file of the site's own bucket "avatares", under the public address
-- of the site the request came to: an address from elsewhere would make every member's client
-- fetch whatever it names.
create function ondrel_site.imagem_do_proprio_balde(p_url text)
returns boolean language sql stable security definer set search_path = '' as $$
  select p_url is null
      or (lower(substring(p_url from '^https?://([^/?#]+)/')) =
            lower(coalesce(nullif(current_setting('request.headers', true), '')::json ->> 'host', ''))
          and exists (select 1 from storage.objects o
                      where o.bucket_id = 'avatares'
                        and o.name = substring(p_url from '^https?://[^/?#]+/storage/v1/object/public/avatares/([^?#]+)$')))
$$;

create function ondrel_site.comunidade_imagem()
returns trigger language plpgsql set search_path = '' as $$
begin
  if tg_op = 'UPDATE' and new.avatar_url is not distinct from old.avatar_url then
    return new;
  end if;
  -- Calls from the site itself (the demo world, the service role) set no request headers.
  if current_setting('request.headers', true) is not null and current_setting('request.headers', true) <> ''
     and not ondrel_site.imagem_do_proprio_balde(new.avatar_url) then
    raise exception using errcode = '23514', message = 'A imagem precisa ser um arquivo enviado ao Ondrel.';
  end if;
  return new;
end $$;
create trigger comunidades_imagem before insert or update of avatar_url on public.comunidades
  for each row execute function ondrel_site.comunidade_imagem();
